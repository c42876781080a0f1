/*
 * Exercises version reading at two levels: tables of text go straight to the parsing and comparing
 * functions, and small shell scripts are started through probe. The fixture writes each script
 * into a temporary folder and marks it executable, so those tests need /bin/sh and common
 * command-line tools. The timeout test relies on a marker file that only a surviving process could
 * create.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "agents/probe/version.h"
#include "test_support/test_support.h"

namespace agents::version {
namespace {

namespace fs = std::filesystem;
using Numbers = std::optional<std::vector<uint32_t>>;

TEST(VersionParse, FirstRunWithTwoNumbers) {
  // 4294967295 is the largest number accepted. 99999999999 exceeds it, which discards its whole
  // run, so the search goes on to 3.4. Leading zeros are plain decimal: 007 is 7.
  const std::vector<std::pair<std::string, Numbers>> cases = {
      {"codex-cli 0.172.0", std::vector<uint32_t>{0, 172, 0}},
      {"2.1.63 (Claude Code)", std::vector<uint32_t>{2, 1, 63}},
      {"v1.2.3-beta.4", std::vector<uint32_t>{1, 2, 3}},
      {"built 2024, release 1.4", std::vector<uint32_t>{1, 4}},
      {"1..2", std::vector<uint32_t>{1, 2}},
      {"007.08", std::vector<uint32_t>{7, 8}},
      {"4294967295.1", std::vector<uint32_t>{4294967295u, 1}},
      {"99999999999.1 then 3.4", std::vector<uint32_t>{3, 4}},
      {"5", std::nullopt},
      {"5.", std::nullopt},
      {".5", std::nullopt},
      {"...", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse(text), expected) << text;
}

TEST(VersionCompare, AtLeastAndPrerelease) {
  EXPECT_TRUE(at_least("0.162.1", "0.162"));
  EXPECT_TRUE(at_least("0.162", "0.162.0"));
  // Compared as numbers, 9 is below 10, though as text "0.9" would sort after "0.10".
  EXPECT_FALSE(at_least("0.9", "0.10"));
  EXPECT_FALSE(at_least("2.1.63", "2.1.64"));
  EXPECT_TRUE(at_least("tool 3.0", "2.99.99"));
  EXPECT_FALSE(at_least("no version", "1.0"));
  EXPECT_FALSE(at_least("1.0", "none"));

  // Only the character right after the run matters: "1.2.3rc1" has an "r" there. In "1-2.3" the
  // run "1" has no dot, so the version is 2.3 and nothing follows it.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"0.175.0-alpha.2", true}, {"0.175.0", false}, {"0.175.0 (stable)", false}, {"1.2.3+build", false},
      {"1.2.3rc1", false},       {"v1.2-rc1", true}, {"no digits", true},         {"1-2.3", false},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(is_prerelease(text), expected) << text;
}

class VersionProbe : public ::testing::Test {
 protected:
  test_support::TempDir dir;
  resolve::Resolved script(const std::string& body) {
    // The counter gives each script its own file, so a test can make several without overwriting
    // one.
    const fs::path path = dir / ("p" + std::to_string(++count_));
    test_support::write_file(path, "#!/bin/sh\n" + body);
    fs::permissions(path, fs::perms::owner_all);
    return {path, {}};
  }
  std::optional<std::string> run(const std::string& body) { return probe(script(body), std::chrono::seconds(20)); }

 private:
  int count_ = 0;
};

TEST_F(VersionProbe, FirstNonEmptyLineOfStandardOutput) {
  // The blank line is skipped, the carriage return and the spaces are removed, and the second
  // version is never looked at.
  EXPECT_EQ(run("printf '\\n  tool 0.172.0  \\r\\nlater 9.9\\n'"), "tool 0.172.0");
  // The first non-empty line decides alone; a version on the second line does not make up for it.
  EXPECT_EQ(run("echo 'Tool for agents'; echo 1.2.3"), std::nullopt);
  EXPECT_EQ(run("echo 1.2.3 >&2"), std::nullopt);
  // The exit status is not considered, only what was printed.
  EXPECT_EQ(run("echo 1.2.3; exit 1"), "1.2.3");
  // Octal 377 is a byte that never occurs in UTF-8, so the output is refused although its version
  // is readable.
  EXPECT_EQ(run("printf '1.2.3 \\377\\n'"), std::nullopt);
  EXPECT_EQ(run(":"), std::nullopt);
  // The leading arguments come before "--version".
  resolve::Resolved with_args = script("echo \"$1 $2\"");
  with_args.args = {"9.8"};
  EXPECT_EQ(probe(with_args, std::chrono::seconds(20)), "9.8 --version");
}

// Megabytes of output would fill the pipe and hang a program that is only
// read after it ends.
TEST_F(VersionProbe, ChattyProgramIsReadWhileItRuns) {
  // The output is far larger than the 64 KiB kept, so it is cut inside the long second line; the
  // first line is whole and survives.
  EXPECT_EQ(run("echo 'tool 4.5.6'; head -c 4000000 /dev/zero | tr '\\0' 'x'; echo; echo done >&2"), "tool 4.5.6");
  // 30000 newlines still fit in what is kept, so the version after them is found.
  EXPECT_EQ(run("head -c 30000 /dev/zero | tr '\\0' '\\n'; echo 7.8"), "7.8");
}

// The limit ends the script and the child it waits on, not only the script.
TEST_F(VersionProbe, PastTheLimitTheGroupIsKilled) {
  const fs::path marker = dir / "still-running";
  // The version is printed before the limit, yet a run that timed out gives nothing.
  resolve::Resolved slow = script("echo 1.2.3; sleep 30; touch '" + marker.string() + "'");
  EXPECT_EQ(probe(slow, std::chrono::milliseconds(200)), std::nullopt);
  // A surviving child would touch the marker one second after the start, which falls inside the
  // wait below.
  resolve::Resolved slow_child = script("(sleep 1; touch '" + marker.string() + "') & wait");
  EXPECT_EQ(probe(slow_child, std::chrono::milliseconds(200)), std::nullopt);
  // Long enough for a survivor of the kill to leave its mark.
  usleep(1'500'000);
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(VersionProbe, MissingOrUnstartableGivesNone) {
  EXPECT_EQ(probe({dir / "absent", {}}, std::chrono::seconds(5)), std::nullopt);
  const fs::path plain = dir / "plain";
  test_support::write_file(plain, "echo 1.2.3\n");
  // With read permission only, the file exists but cannot be executed, which is a different
  // failure from the absent path above.
  fs::permissions(plain, fs::perms::owner_read);
  EXPECT_EQ(probe({plain, {}}, std::chrono::seconds(5)), std::nullopt);
}

}  // namespace
}  // namespace agents::version

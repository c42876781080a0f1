#include "platform/sys/opener.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>

#include "test_support/test_support.h"

namespace sys {
namespace {

using namespace std::chrono_literals;

std::string program(const test_support::TempDir& dir, const std::string& name, const std::string& body) {
  const auto path = dir.path() / name;
  test_support::write_file(path, "#!/bin/sh\n" + body);
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path.string();
}

// Openers as a desktop meets them: one that hands the address on, one that
// fails and says why (a browser refusing to run as root, behind it), one
// that is no program, and one that keeps the browser in front of it.
TEST(Opener, AnOpenerThatFailsSaysWhyInItsOwnWordsAndOneStillRunningHasTheAddress) {
  test_support::TempDir dir;
  const std::string handed = program(dir, "hands-on", "echo \"$1\" > \"$(dirname \"$0\")/got\"\n");
  const std::string root =
      program(dir, "as-root",
              "echo '/usr/bin/chromium: 9: [: 25270337536: unexpected operator' >&2\n"
              "echo '[3617:3617:0103/032305.978292:ERROR:content/browser/zygote_host/zygote_host_impl_linux.cc:103] "
              "Running as root without --no-sandbox is not supported. See https://crbug.com/638180.' >&2\nexit 4\n");
  const std::string silent = program(dir, "silent", "exit 3\n");
  const std::string front = program(dir, "in-front", "echo $$ > \"$(dirname \"$0\")/front.pid\"\nexec sleep 60\n");
  struct Case {
    std::string what;
    std::string program;
    std::optional<std::string> failure;  // none: opened
  };
  const Case cases[] = {
      {"hands it on", handed, std::nullopt},
      {"a browser that will not start", root,
       root + " exited with status 4: Running as root without --no-sandbox is not supported. See "
              "https://crbug.com/638180."},
      {"fails without a word", silent, silent + " exited with status 3"},
      {"keeps its browser in front", front, std::nullopt},
  };
  for (const Case& c : cases) {
    Opener opener({.program = c.program, .verdict = 2s});
    const auto opened = opener.open("https://example.invalid/");
    EXPECT_EQ(opened ? std::nullopt : std::optional(opened.error().text()), c.failure) << c.what;
  }
  EXPECT_EQ(test_support::read_text(dir.path() / "got"), "https://example.invalid/\n");
  // The opener let go of the one in front without ending it; the test ends it.
  const pid_t front_pid = std::stoi(test_support::read_text(dir.path() / "front.pid"));
  EXPECT_EQ(::kill(front_pid, 0), 0) << "letting go ended it";
  ::kill(front_pid, SIGKILL);
  ::waitpid(front_pid, nullptr, 0);  // still this process's child: no zombie for the tests after

  Opener missing({.program = (dir.path() / "no-such-opener").string()});
  const auto opened = missing.open("https://example.invalid/");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind, OpenFailure::Kind::NotStarted);
  EXPECT_TRUE(opened.error().text().starts_with((dir.path() / "no-such-opener").string() + " could not be started: "))
      << opened.error().text();
}

}  // namespace
}  // namespace sys

/*
 * Runs read_arguments over a table of argument lists and compares whole variants, so both the
 * alternative and its fields must match. A second test covers a list with no program name in
 * front, which the table's loop cannot produce.
 */
#include "korvale-desktop/startup/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvale_desktop::startup {
namespace {

struct Case {
  // Printed when a row fails; the rows after it still run.
  const char* what;
  std::vector<std::string> args;  // after the program
  Invocation expected;
};

// Run is written startup::Run because a TEST body is a member of a class derived from
// testing::Test, whose own Run would be found first. Several rows differ just in order: `--version
// --bogus` prints the version, while `--bogus --version` is a usage error.
TEST(DesktopArguments, ModesAndOptions) {
  const std::vector<Case> cases = {
      {"nothing", {}, startup::Run{}},
      {"state dir", {"--state-dir", "/x"}, startup::Run{.state_dir = "/x"}},
      {"version after an option", {"--state-dir", "/x", "--version"}, PrintVersion{}},
      {"version before an unknown", {"--version", "--bogus"}, PrintVersion{}},
      {"unknown before version", {"--bogus", "--version"}, UsageError{}},
      {"lone state dir", {"--state-dir"}, startup::Run{}},
      {"state dir as last clears", {"--state-dir", "/a", "--state-dir"}, startup::Run{}},
      {"later state dir wins", {"--state-dir", "/a", "--state-dir", "/b"}, startup::Run{.state_dir = "/b"}},
      {"value taken whatever it is", {"--state-dir", "--version"}, startup::Run{.state_dir = "--version"}},
      {"first appimage wins", {"--appimage", "A", "--appimage", "B"}, startup::Run{.appimage = "A"}},
      {"appimage as last ignored", {"--appimage"}, startup::Run{}},
      {"equals form is unknown", {"--state-dir=/x"}, UsageError{}},
      {"positional is unknown", {"file.json"}, UsageError{}},
      {"incomplete move is no hand-off", {"--move-data", "/new"}, UsageError{}},
      {"move in any order",
       {"--move-data", "/new", "--lock", "/l", "--from", "/old"},
       MoveData{.target = "/new", .from = "/old", .lock = "/l"}},
      {"mac update",
       {"--finish-mac-update", "/A.app", "--from", "/N.app", "--version", "1.2", "--expect-cdhash", "ab", "--state",
        "/s", "--lock", "/l", "--state-set-outside"},
       FinishMacUpdate{"/A.app", "/N.app", "1.2", "ab", "/s", "/l", true}},
      {"not UTF-8", {"\xff\xfe"}, UsageError{}},
  };
  for (const auto& c : cases) {
    // Takes element 0, so a row's first argument is read as element 1.
    std::vector<std::string> args = {"korvale-desktop"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(read_arguments(args), c.expected) << c.what;
  }
}

TEST(DesktopArguments, HandOffKeysMayStandInElementZero) {
  // The hand-off search includes element 0: "--move-data" stands there and still takes "/new" as
  // its target.
  const std::vector<std::string> args = {"--move-data", "/new", "--from", "/old", "--lock", "/l"};
  // Wrapped in Invocation because variant's == is a template that needs a variant on both sides.
  EXPECT_EQ(read_arguments(args), Invocation(MoveData{"/new", "/old", "/l"}));
}

}  // namespace
}  // namespace korvale_desktop::startup

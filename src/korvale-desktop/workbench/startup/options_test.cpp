/*
 * Checks how start-up learns what to do: read_arguments turns a command line into an Invocation,
 * and Config::from turns environment variables into one Config. Command lines are table rows whose
 * expected value is compared whole. Config::from is given a lookup function that answers null for
 * an unset variable, so the tests feed it maps or literals and set no process variable. The same
 * lookup keeps "unset" apart from "set but empty", which the fields treat in different ways.
 * Expectations for the test-only variables follow KORVALE_TEST_HOOKS, so the tests hold in builds
 * with and without it.
 */
#include "korvale-desktop/workbench/startup/options.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "korvale-desktop/desk/single_instance/single_instance.h"

namespace korvale_desktop::workbench::startup {
namespace {

// One command line and the value it must read as; `what` is printed on failure to name the row.
struct Case {
  const char* what;
  std::vector<std::string> args;  // after the program
  Invocation expected;
};

// Arguments are read left to right and the first one that settles the matter wins: --version then
// --bogus prints the version, the reverse is a usage error. The two value options differ on
// repeats: the last --state-dir counts, even one without a value, which clears "/a" again, while
// the first --appimage stays.
TEST(DesktopArguments, ModesAndOptions) {
  // The Run rows name only the fields they expect; the others keep their defaults, so the
  // comparison also shows that nothing else was set.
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
    // Element zero is the program's name, as in argv; the row's own arguments start at index 1.
    std::vector<std::string> args = {"korvale-desktop"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // All rows share this one expectation, so the label is what tells them apart; EXPECT lets the
    // remaining rows run after a failure.
    EXPECT_EQ(read_arguments(args), c.expected) << c.what;
  }
}

// There is no program name here: the hand-off key itself is element zero. A reader that skipped
// the first element unconditionally would start at "/new" and miss the move.
TEST(DesktopArguments, HandOffKeysMayStandInElementZero) {
  const std::vector<std::string> args = {"--move-data", "/new", "--from", "/old", "--lock", "/l"};
  // The braces fill target, from and lock in that order, not the order of the command line.
  EXPECT_EQ(read_arguments(args), Invocation(MoveData{"/new", "/old", "/l"}));
}

// What start-up hands down instead of each part reading the environment.
TEST(DesktopConfig, TheEnvironmentIsReadHereOnce) {
  // The pointers handed out point into `env`, which for a braced argument lives only until the end
  // of the calling statement. The checks further down therefore rely on Config holding its own
  // text.
  const auto config_of = [](const std::map<std::string, std::string>& env) {
    return Config::from([&](const char* name) -> const char* {
      const auto it = env.find(name);
      // Null means unset; a variable set to nothing comes back as "" instead.
      return it == env.end() ? nullptr : it->second.c_str();
    });
  };
  // With nothing set, the optional fields are empty, colour is on and there is no display.
  const Config none = config_of({});
  EXPECT_EQ(none.log.filter, std::nullopt);
  EXPECT_TRUE(none.log.colour);
  EXPECT_EQ(none.data_folder, store::DataFolderEnvironment{});
  EXPECT_EQ(none.perf_trace, std::nullopt);
  EXPECT_EQ(none.daemon_path, std::nullopt);
  EXPECT_EQ(none.activation_token, std::nullopt);
  EXPECT_EQ(none.path, std::nullopt);
  EXPECT_EQ(none.no_skills, std::nullopt);
  EXPECT_EQ(none.server_dir, std::nullopt);
  EXPECT_EQ(none.update_channel, std::nullopt);
  EXPECT_EQ(none.appimage, std::nullopt);
  EXPECT_FALSE(none.has_display);
  EXPECT_FALSE(config_of({{"DISPLAY", ""}}).has_display) << "set but empty is no display";
  EXPECT_TRUE(config_of({{"DISPLAY", ":7"}}).has_display);

  // Several variables are set but empty on purpose, since emptiness has no single meaning: an
  // empty daemon path counts as unset, while an empty KORVALE_NO_SKILLS stays "" and an empty
  // KORVALE_SERVER_DIR becomes an empty path.
  const Config set = config_of({{"KORVALE_LOG", "warn"},
                                {"NO_COLOR", "1"},
                                {"KORVALE_STATE_DIR", "/s"},
                                {"HOME", "/home/u"},
                                {"KORVALE_PERF_TRACE", "/tmp/trace"},
                                {"KORVALE_DAEMON_PATH", ""},
                                {"XDG_ACTIVATION_TOKEN", ""},
                                {"DESKTOP_STARTUP_ID", "id-7"},
                                {"PATH", "/usr/bin:/bin"},
                                {"KORVALE_NO_SKILLS", ""},
                                {"KORVALE_SERVER_DIR", ""},
                                {"KORVALE_CHANNEL", "beta"},
                                {"APPIMAGE", "/opt/Korvale.AppImage"}});
  EXPECT_EQ(set.log.filter, "warn");
  EXPECT_FALSE(set.log.colour);
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(set.data_folder, (store::DataFolderEnvironment{"/s", std::nullopt, "/home/u"}));
  EXPECT_EQ(set.perf_trace, std::filesystem::path("/tmp/trace"));
  EXPECT_EQ(set.daemon_path, std::nullopt) << "set but empty is unset";
  EXPECT_EQ(set.activation_token, desk::single_instance::activation_token_argument("", "id-7"));
  // Without this check the comparison above would also pass if both sides were nullopt.
  EXPECT_TRUE(set.activation_token.has_value());
  EXPECT_EQ(set.path, "/usr/bin:/bin");
  EXPECT_EQ(set.no_skills, "") << "kept as it stands: empty does not opt out";
  EXPECT_EQ(set.server_dir, std::filesystem::path()) << "set but empty names the current folder";
  EXPECT_EQ(set.update_channel, "beta");
  EXPECT_EQ(set.appimage, "/opt/Korvale.AppImage");
}

// The order is KORVALE_USAGE_HOME, USERPROFILE, HOME, and an empty value falls through to the
// next. Only the exact text "1" turns the scan off; "true" and "yes" leave it on.
TEST(DesktopConfig, TheUsageScanTakesTheFirstHomeThatIsSetAndNotEmpty) {
  // Hides the Case of the argument tests inside this test.
  struct Case {
    // A vector rather than a map, so that front() and back() below follow the order written in the
    // row.
    std::vector<std::pair<const char*, const char*>> env;
    std::optional<std::filesystem::path> home;
    bool off;
  };
  const std::vector<Case> cases = {
      {{{"KORVALE_USAGE_HOME", "/u"}, {"USERPROFILE", "/p"}, {"HOME", "/h"}}, "/u", false},
      {{{"KORVALE_USAGE_HOME", ""}, {"USERPROFILE", "/p"}, {"HOME", "/h"}}, "/p", false},
      {{{"KORVALE_USAGE_HOME", ""}, {"USERPROFILE", ""}, {"HOME", "/h"}}, "/h", false},
      {{{"KORVALE_USAGE_HOME", ""}, {"HOME", ""}}, std::nullopt, false},
      {{{"HOME", "/h"}, {"KORVALE_NO_USAGE", "1"}}, "/h", true},
      {{{"HOME", "/h"}, {"KORVALE_NO_USAGE", "true"}}, "/h", false},
      {{{"HOME", "/h"}, {"KORVALE_NO_USAGE", "yes"}}, "/h", false},
  };
  for (const Case& c : cases) {
    std::map<std::string, std::string> env;
    for (const auto& [name, value] : c.env) env[name] = value;
    const Config config = Config::from([&](const char* name) -> const char* {
      auto it = env.find(name);
      return it == env.end() ? nullptr : it->second.c_str();
    });
    EXPECT_EQ(config.usage_home, c.home) << c.env.front().second;
    // In the KORVALE_NO_USAGE rows that variable stands last, so the label shows which spelling
    // failed.
    EXPECT_EQ(config.no_usage, c.off) << c.env.back().second;
  }
}

// The values stay text, even the leading space of " 3"; start_usage passes them on to the scan's
// own readers.
TEST(DesktopConfig, TheUsageScanSettingsAreKeptAsTheyStandForTheScanToRead) {
  const Config set = Config::from([](const char* name) -> const char* {
    const std::string_view n(name);
    return n == "KORVALE_USAGE_SCAN_MS" ? "250" : n == "KORVALE_USAGE_ROOTS_EVERY" ? " 3" : nullptr;
  });
  EXPECT_EQ(set.usage_scan_ms, "250");
  EXPECT_EQ(set.usage_roots_every, " 3");
  // This lookup ignores the name and answers null, so every variable is unset.
  const Config unset = Config::from([](const char*) -> const char* { return nullptr; });
  EXPECT_EQ(unset.usage_scan_ms, std::nullopt);
  EXPECT_EQ(unset.usage_roots_every, std::nullopt);
}

// Without the test hooks the variable has no effect, and read_managed_policy then takes the
// machine's own policy file.
TEST(DesktopConfig, AManagedPolicyFolderIsReadOnlyByTestBuilds) {
  const Config config = Config::from([](const char* name) -> const char* {
    return std::string_view(name) == "KORVALE_TEST_MANAGED_POLICY_DIR" ? "/tmp/policy" : nullptr;
  });
#ifdef KORVALE_TEST_HOOKS
  EXPECT_EQ(config.managed_policy_folder, std::filesystem::path("/tmp/policy"));
#else
  EXPECT_EQ(config.managed_policy_folder, std::nullopt);
#endif
}

// The relay address keeps its surrounding spaces. HOSTNAME fills host_name only: computer_name
// stays empty rather than borrowing it.
TEST(DesktopConfig, TheCompanionsVariablesAreKeptAsTheyStand) {
  const std::map<std::string, std::string> env = {{"KORVALE_RELAY_URL", " https://relay.example/ "},
                                                  {"KORVALE_COMPANION_URL", "https://app.example"},
                                                  {"HOSTNAME", "desk"},
                                                  {"KORVALE_TEST_COMPANION_CA", "/tmp/ca.pem"}};
  const Config config = Config::from([&](const char* name) -> const char* {
    const auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  });
  EXPECT_EQ(config.companion.relay_url, " https://relay.example/ ");
  EXPECT_EQ(config.companion.companion_url, "https://app.example");
  EXPECT_EQ(config.companion.computer_name, std::nullopt);
  EXPECT_EQ(config.companion.host_name, "desk");
#ifdef KORVALE_TEST_HOOKS
  EXPECT_EQ(config.companion_test_ca, "/tmp/ca.pem");
#else
  EXPECT_EQ(config.companion_test_ca, std::nullopt);
#endif
}

// A layer's setup limit and the pause between settings-sync rounds.
TEST(DesktopConfig, TheTestOnlyTimesAreReadOnlyByTestBuildsAndOnlyAsWholeMilliseconds) {
  using Field = std::optional<std::chrono::milliseconds> Config::*;
  // Each variable is paired with a pointer to the Config member it fills, so one loop can check
  // both fields through config.*field.
  const std::pair<const char*, Field> hooks[] = {{"KORVALE_TEST_SETUP_LIMIT_MS", &Config::setup_limit},
                                                 {"KORVALE_TEST_SYNC_EVERY_MS", &Config::sync_every}};
  // Text is taken whole or not at all: "1500" gives 1500 ms, while "1.5" and "10 minutes" give
  // nothing rather than 1 or 10.
  const std::pair<const char*, std::optional<std::chrono::milliseconds>> cases[] = {
      {"1500", std::chrono::milliseconds(1500)},
      {"", std::nullopt},
      {"1.5", std::nullopt},
      {"-1", std::nullopt},
      {"10 minutes", std::nullopt},
  };
  for (const auto& [variable, field] : hooks) {
    for (const auto& [text, wanted] : cases) {
      const Config config = Config::from([variable = variable, text = text](const char* name) -> const char* {
        // The string_view makes this a comparison of text; two const char pointers would compare
        // addresses.
        return std::string_view(name) == variable ? text : nullptr;
      });
#ifdef KORVALE_TEST_HOOKS
      EXPECT_EQ(config.*field, wanted) << variable << "=" << text;
#else
      // Without the hooks even the well-formed "1500" must leave the field empty.
      EXPECT_EQ(config.*field, std::nullopt) << variable << "=" << text;
#endif
    }
  }
}

}  // namespace
}  // namespace korvale_desktop::workbench::startup

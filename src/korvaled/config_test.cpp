/*
 * Builds each Config from a small in-memory map and checks the fields that come out, so no test
 * touches the process environment. Every case goes through config_of, which stands in for the
 * environment lookup. The first tests cover defaults, on/off switches and plain values. The tests
 * under KORVALE_TEST_HOOKS exist only when that macro is defined, and check that numbers outside
 * their bounds leave the default in place.
 */
#include "korvaled/config.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace korvaled {
namespace {

// A name missing from the map yields nullptr (unset), while a name mapped to "" yields a pointer
// to an empty string (set but empty); several tests rest on that difference. The pointers reach
// into env, so they hold only while env lives, which covers the whole call to Config::from.
Config config_of(const std::map<std::string, std::string>& env) {
  return Config::from([&](const char* name) -> const char* {
    const auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  });
}

TEST(KorvaledConfig, NothingSetMeansTheDefaults) {
  const Config config = config_of({});
  EXPECT_EQ(config.terminals.ring_budget, terminals::ring::kDefaultBudget);
  EXPECT_EQ(config.terminals.attention_record, std::nullopt);
  EXPECT_FALSE(config.terminals.own_environment_only);
  EXPECT_EQ(config.terminals.default_shell, std::nullopt);
  EXPECT_FALSE(config.usage_off);
  EXPECT_FALSE(config.login_env_off);
  EXPECT_EQ(config.shell, "");
  EXPECT_EQ(config.home, std::nullopt);
  EXPECT_EQ(config.path, std::nullopt);
  EXPECT_FALSE(config.browser_set);
  EXPECT_EQ(config.korvale_browser, std::nullopt);
}

TEST(KorvaledConfig, OnlyExactlyOneReplacesTheBaseEnvironment) {
  struct Case {
    const char* name;
    std::string value;
    bool on;
  };
  // The first two variables count only when the value is exactly "1": "1 " with its trailing space
  // stays off, so nothing is trimmed. KORVALE_NO_LOGIN_ENV counts by being present, so even an
  // empty value turns it on.
  const Case cases[] = {
      {"KORVALE_NO_REGISTRY_ENV", "1", true},   {"KORVALE_NO_REGISTRY_ENV", "true", false},
      {"KORVALE_NO_REGISTRY_ENV", "1 ", false}, {"KORVALE_NO_USAGE", "1", true},
      {"KORVALE_NO_USAGE", "yes", false},       {"KORVALE_NO_LOGIN_ENV", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    const Config config = config_of({{c.name, c.value}});
    // Picks the field the case's variable governs. The last branch takes every other name, so a
    // further variable in the table needs its own branch or it is checked against login_env_off.
    const bool on = std::string_view(c.name) == "KORVALE_NO_REGISTRY_ENV" ? config.terminals.own_environment_only
                    : std::string_view(c.name) == "KORVALE_NO_USAGE"      ? config.usage_off
                                                                          : config.login_env_off;
    EXPECT_EQ(on, c.on);
  }
}

TEST(KorvaledConfig, TerminalSettingsComeFromTheirVariables) {
  // KORVALE_SHELL and SHELL get different values to show that they feed separate fields. The
  // blanks around " /bin/zsh " must be gone from the program, and BROWSER is empty because being
  // set is what counts.
  const Config config = config_of({{"KORVALE_RING_BYTES", "131072"},
                                   {"KORVALE_ATTENTION_RECORD", "/tmp/records"},
                                   {"KORVALE_SHELL", " /bin/zsh "},
                                   {"SHELL", "/bin/bash"},
                                   {"HOME", "/home/u"},
                                   {"PATH", "/usr/bin"},
                                   {"BROWSER", ""},
                                   {"KORVALE_BROWSER", "/opt/b/chromium"}});
  EXPECT_EQ(config.terminals.ring_budget, 131072u);
  EXPECT_EQ(config.terminals.attention_record, std::filesystem::path("/tmp/records"));
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(config.terminals.default_shell, (pty::shell::Program{"/bin/zsh", {}}));
  EXPECT_EQ(config.shell, "/bin/bash");
  EXPECT_EQ(config.home, std::filesystem::path("/home/u"));
  EXPECT_EQ(config.path, "/usr/bin");
  EXPECT_TRUE(config.browser_set);
  EXPECT_EQ(config.korvale_browser, "/opt/b/chromium");
  // The byte 0xff occurs in no valid UTF-8 text. The whole value is dropped, not cut at the bad
  // byte, so the result equals that of an unset SHELL.
  EXPECT_EQ(config_of({{"SHELL", "/bin/\xff"}}).shell, "") << "a shell that is not UTF-8 is no shell";
}

// What start-up hands to the parts below it instead of their reading the
// environment themselves.
TEST(KorvaledConfig, ThePartsBelowStartUpGetTheirValuesHere) {
  const Config none = config_of({});
  EXPECT_FALSE(none.skills_off);
  EXPECT_FALSE(none.has_screen);
  EXPECT_EQ(none.log.filter, std::nullopt);
  EXPECT_TRUE(none.log.colour);
  EXPECT_EQ(none.data_folder, store::DataFolderEnvironment{});
  EXPECT_EQ(none.skills_home(), std::nullopt) << "no HOME, no skills";

  // HOME is set here so that the missing skills_home below can come only from the opt-out, not
  // from an absent home.
  const Config set = config_of({{"KORVALE_NO_SKILLS", "1"},
                                {"WAYLAND_DISPLAY", "wayland-0"},
                                {"KORVALE_LOG", "debug"},
                                {"NO_COLOR", "1"},
                                {"KORVALE_STATE_DIR", "/s"},
                                {"XDG_DATA_HOME", "/x"},
                                {"HOME", "/home/u"}});
  EXPECT_TRUE(set.skills_off);
  EXPECT_TRUE(set.has_screen);
  EXPECT_EQ(set.log.filter, "debug");
  EXPECT_FALSE(set.log.colour);
  EXPECT_EQ(set.data_folder, (store::DataFolderEnvironment{"/s", "/x", "/home/u"}));
  EXPECT_EQ(set.skills_home(), std::nullopt) << "opted out";

  // The value "0" does not opt out, so the home folder is returned.
  EXPECT_EQ(config_of({{"HOME", "/home/u"}, {"KORVALE_NO_SKILLS", "0"}}).skills_home(),
            std::filesystem::path("/home/u"));
  // An empty HOME must give nothing, not an empty path.
  EXPECT_EQ(config_of({{"HOME", ""}}).skills_home(), std::nullopt);
  EXPECT_TRUE(config_of({{"DISPLAY", ":1"}}).has_screen);
}

#ifdef KORVALE_TEST_HOOKS
// Only a whole number from 1 to 1000 speeds the relay clock up; anything
// else leaves it as it is.
TEST(KorvaledConfig, TheRelayClockScaleOfTestBuildsIsAWholeNumberWithinBounds) {
  // A number out of range is ignored, not clamped: "1001" gives 1, not 1000. The whole text must
  // be digits, so "12x" and " 7" also fall back to 1.
  const std::pair<const char*, std::uint32_t> cases[] = {
      {"120", 120}, {"1", 1}, {"1000", 1000}, {"0", 1}, {"1001", 1}, {"-5", 1}, {"12x", 1}, {"", 1}, {" 7", 1},
  };
  for (const auto& [text, scale] : cases) {
    EXPECT_EQ(config_of({{"KORVALE_TEST_RELAY_CLOCK_SCALE", text}}).relay_clock_scale, scale) << text;
  }
  EXPECT_EQ(config_of({}).relay_clock_scale, 1u);
}

TEST(KorvaledConfig, TheDriverSilenceOfTestBuildsIsShortenedOnlyWithinBounds) {
  using std::chrono::milliseconds;
  // "100" is the lowest value taken; "99" gives the 20 second default, not 100 ms. A unit suffix
  // as in "2s" makes the value invalid.
  const std::pair<const char*, milliseconds> cases[] = {
      {"1500", milliseconds(1500)},     {"100", milliseconds(100)},   {"99", milliseconds(20'000)},
      {"600001", milliseconds(20'000)}, {"2s", milliseconds(20'000)}, {"", milliseconds(20'000)},
  };
  for (const auto& [text, after] : cases) {
    EXPECT_EQ(config_of({{"KORVALE_TEST_DRIVER_SILENT_MS", text}}).driver_silent_after, after) << text;
  }
}

TEST(KorvaledConfig, TheRelayIdleTimeOfTestBuildsIsMillisecondsWithinBounds) {
  using std::chrono::milliseconds;
  // Both ends, 100 and 120000, are accepted. Here a rejected value leaves the field empty, the
  // same as an unset variable, so whoever reads relay_idle supplies the usual time.
  const std::pair<const char*, std::optional<milliseconds>> cases[] = {
      {"1000", milliseconds(1000)}, {"100", milliseconds(100)}, {"120000", milliseconds(120000)},
      {"99", std::nullopt},         {"120001", std::nullopt},   {"1s", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, idle] : cases) {
    EXPECT_EQ(config_of({{"KORVALE_TEST_RELAY_IDLE_MS", text}}).relay_idle, idle) << text;
  }
  EXPECT_EQ(config_of({}).relay_idle, std::nullopt);
}
#endif

}  // namespace
}  // namespace korvaled

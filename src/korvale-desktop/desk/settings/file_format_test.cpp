/*
 * Checks both directions of the settings format: the exact text written for a record, and the
 * record or refusal that a given text leads to. The writing tests compare whole files or search
 * for one member, then read the text back to show that nothing was lost. The reading test is a
 * table in which each row pairs a text with the wanted record, none standing for a malformed text.
 * Most wanted records are built from the defaults by a small change, so a row also shows that the
 * other members stayed untouched.
 */
#include "korvale-desktop/desk/settings/file_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include <fmt/format.h>

namespace korvale_desktop::desk::settings::file_format {
namespace {

using model::node::NoteTextSize;

// Compared byte for byte, so a member that is added, renamed or moved, a changed default or a line
// feed after the last brace all show up here.
constexpr std::string_view kDefaultFile = R"({
  "layers_beside_project": false,
  "reduced_motion": false,
  "sidebar_width": null,
  "sidebar_hidden": false,
  "note": {
    "text_size": null,
    "mono": false,
    "text_color": null,
    "background": null
  },
  "minimap": "auto",
  "usage_stats": {
    "enabled": false,
    "raw_days": 90,
    "daily_days": 365
  },
  "codex_linux_bridge_used": false,
  "codex_linux_listeners_noticed": false
})";

// Gives the default record with one change applied, so that a case names just what differs.
Settings with(const std::function<void(Settings&)>& change) {
  Settings s;
  change(s);
  return s;
}

TEST(SettingsFile, TheDefaultRecordIsWrittenByteForByte) { EXPECT_EQ(text(Settings{}), kDefaultFile); }

// Each member is set to something other than its default; one that was left out of either copy
// between record and form would otherwise go unnoticed.
TEST(SettingsFile, EveryMemberIsWrittenInItsOwnForm) {
  Settings s;
  s.layers_beside_project = true;
  s.reduced_motion = true;
  s.sidebar_width = 260.0f;
  s.sidebar_hidden = true;
  s.note = {.text_size = NoteTextSize::XLarge, .mono = true, .text_color = "#112233", .background = "yellow"};
  s.minimap = MinimapMode::Off;
  // Both counts lie within 7 to 3650 and daily is above raw, so bounding on the way back changes
  // neither and the round trip can be exact.
  s.usage_stats = {.enabled = true, .raw_days = 30, .daily_days = 400};
  s.codex_linux_bridge_used = true;
  s.codex_linux_listeners_noticed = true;
  EXPECT_EQ(text(s), R"({
  "layers_beside_project": true,
  "reduced_motion": true,
  "sidebar_width": 260.0,
  "sidebar_hidden": true,
  "note": {
    "text_size": "x_large",
    "mono": true,
    "text_color": "#112233",
    "background": "yellow"
  },
  "minimap": "off",
  "usage_stats": {
    "enabled": true,
    "raw_days": 30,
    "daily_days": 400
  },
  "codex_linux_bridge_used": true,
  "codex_linux_listeners_noticed": true
})");
  EXPECT_EQ(read(text(s)), s);
}

TEST(SettingsFile, AWidthIsTheShortestTextThatReadsBackAndNullWhenNotFinite) {
  struct Case {
    float width;
    std::string_view written;
  };
  // 301.37 has no exact float; the nearest one is 301.3699951171875. Writing it as a double would
  // show those digits, while the shortest text that gives the same float is 301.37.
  const Case cases[] = {
      {260.0f, "260.0"},
      {0.1f, "0.1"},
      {301.37f, "301.37"},
      {std::numeric_limits<float>::infinity(), "null"},
      {-std::numeric_limits<float>::infinity(), "null"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
  };
  for (const Case& c : cases) {
    const std::string file = text(with([&](Settings& s) { s.sidebar_width = c.width; }));
    // The comma after the number is part of the search, so longer digits such as 0.10000000149 do
    // not pass for 0.1.
    EXPECT_NE(file.find(fmt::format("\"sidebar_width\": {},", c.written)), std::string::npos) << file;
    auto back = read(file);
    ASSERT_TRUE(back) << c.written;
    // NaN is not equal even to itself, and null carries no sign or kind, so the three non-finite
    // widths are expected back as no width.
    if (std::isfinite(c.width)) {
      EXPECT_EQ(back->sidebar_width, c.width);
    } else {
      EXPECT_EQ(back->sidebar_width, std::nullopt);
    }
  }
}

// One row per rule of reading: the text, and the record it gives (none:
// malformed, which the store turns into the defaults).
TEST(SettingsFile, ReadingFollowsItsStrictAndLenientRules) {
  struct Case {
    std::string_view text;
    std::optional<Settings> want;
  };
  const Settings defaults;
  // Captures the mode by value, as does stats below with its three arguments.
  const auto minimap = [](MinimapMode m) { return with([m](Settings& s) { s.minimap = m; }); };
  // The expected counts are given after bounding: raw_days 3 in the text is wanted as 7, and 30
  // raw with 20 daily days as 30 and 30.
  const auto stats = [](bool enabled, std::uint32_t raw, std::uint32_t daily) {
    return with([=](Settings& s) { s.usage_stats = {enabled, raw, daily}; });
  };
  // Numbers fail in two different ways in the usage statistics. 5000 fits the 32-bit field and is
  // clamped to 3650, whereas 4294967296 is one past its largest value, does not read at all and
  // gives the defaults. In the last row the reduced_motion inside usage_stats is merely an unknown
  // member there; it is the outer one, a strict member holding a string, that makes the text
  // malformed.
  const Case cases[] = {
      // The document: an object or an array, white space around it only.
      {"{}", defaults},
      {" \n\t{} \n", defaults},
      {"", std::nullopt},
      {"null", std::nullopt},
      {"\"x\"", std::nullopt},
      {"{} x", std::nullopt},
      {"{}}", std::nullopt},
      {R"({"reduced_motion": true)", std::nullopt},
      // Objects: any order, unknown members skipped, known ones once.
      {R"({"sidebar_hidden": true, "reduced_motion": true})",
       with([](Settings& s) { s.sidebar_hidden = s.reduced_motion = true; })},
      {R"({"colour": [1, {"a": null}], "colour": 2, "reduced_motion": true})",
       with([](Settings& s) { s.reduced_motion = true; })},
      {R"({"reduced_motion": true, "reduced_motion": true})", std::nullopt},
      {R"({"minimap": "on", "minimap": "on"})", std::nullopt},
      {R"({"note": {"mono": true, "mono": true}})", std::nullopt},
      {R"({"note": {"mono": true, "shade": 3}})", with([](Settings& s) { s.note.mono = true; })},
      // Arrays: the fields in order; shorter keeps the rest, longer is wrong.
      {"[]", defaults},
      {"[true, true, 300.5]", with([](Settings& s) {
         // Three elements fill the first three members; the remaining six keep their defaults.
         s.layers_beside_project = s.reduced_motion = true;
         s.sidebar_width = 300.5f;
       })},
      {R"([false, false, null, false, ["small", true], "on", [true, 14], true, true])", with([](Settings& s) {
         // Arrays may nest: ["small", true] fills the first two members of the note, and the nulls
         // for its two colours are left out.
         s.note.text_size = NoteTextSize::Small;
         s.note.mono = true;
         s.minimap = MinimapMode::On;
         // [true, 14] stops before daily_days, which stays at 365. The row after this has ten
         // elements for nine members, and the one after that has five for the note's four, so both
         // are malformed. The same excess within usage_stats gives its defaults.
         s.usage_stats = {true, 14, 365};
         s.codex_linux_bridge_used = s.codex_linux_listeners_noticed = true;
       })},
      {R"([false, false, null, false, {}, "auto", {}, false, false, false])", std::nullopt},
      {R"([false, false, null, false, ["small", true, null, null, 1]])", std::nullopt},
      // Strict members: a wrong value makes the whole file malformed.
      {R"({"reduced_motion": "yes"})", std::nullopt},
      {R"({"reduced_motion": null})", std::nullopt},
      {R"({"layers_beside_project": 1})", std::nullopt},
      {R"({"codex_linux_bridge_used": null})", std::nullopt},
      {R"({"sidebar_width": "wide"})", std::nullopt},
      {R"({"sidebar_width": null})", defaults},
      {R"({"sidebar_width": 1e3})", with([](Settings& s) { s.sidebar_width = 1000.0f; })},
      {R"({"note": null})", std::nullopt},
      {R"({"note": "small"})", std::nullopt},
      {R"({"note": {"text_size": "huge"}})", std::nullopt},
      {R"({"note": {"text_size": "Small"}})", std::nullopt},
      {R"({"note": {"text_size": {"small": null}}})", std::nullopt},
      {R"({"note": {"mono": null}})", std::nullopt},
      {R"({"note": {"text_color": 7}})", std::nullopt},
      {R"({"note": {"text_size": "large", "text_color": "#fff", "background": null}})", with([](Settings& s) {
         // The null background needs no line here, since it reads as none, which is the default.
         s.note.text_size = NoteTextSize::Large;
         s.note.text_color = "#fff";
       })},
      // The minimap: any well-formed value; "on" and "off" are themselves.
      {R"({"minimap": "on"})", minimap(MinimapMode::On)},
      {R"({"minimap": "off"})", minimap(MinimapMode::Off)},
      {R"({"minimap": "auto"})", minimap(MinimapMode::Auto)},
      {R"({"minimap": "On"})", minimap(MinimapMode::Auto)},
      {R"({"minimap": "OFF"})", minimap(MinimapMode::Auto)},
      {R"({"minimap": "onn"})", minimap(MinimapMode::Auto)},
      {R"({"minimap": 1})", minimap(MinimapMode::Auto)},
      {R"({"minimap": null})", minimap(MinimapMode::Auto)},
      {R"({"minimap": {"on": true}})", minimap(MinimapMode::Auto)},
      {R"({"minimap": {"on": tru}})", std::nullopt},
      // Usage statistics: any well-formed value; what reads is bounded,
      // what does not gives the defaults.
      {R"({"usage_stats": {"raw_days": 3}})", stats(false, 7, 365)},
      {R"({"usage_stats": {"raw_days": 5000, "daily_days": 10}})", stats(false, 3650, 3650)},
      {R"({"usage_stats": {"enabled": true, "raw_days": 30, "daily_days": 20}})", stats(true, 30, 30)},
      {R"({"usage_stats": [true, 14]})", stats(true, 14, 365)},
      {R"({"usage_stats": {"enabled": true, "colour": "red"}})", stats(true, 90, 365)},
      {R"({"usage_stats": {"raw_days": -1}})", defaults},
      {R"({"usage_stats": {"raw_days": 1.5}})", defaults},
      {R"({"usage_stats": {"raw_days": 4294967296}})", defaults},
      {R"({"usage_stats": {"enabled": "yes", "raw_days": 30}})", defaults},
      {R"({"usage_stats": {"enabled": true, "enabled": true}})", defaults},
      {R"({"usage_stats": "x"})", defaults},
      {R"({"usage_stats": null})", defaults},
      {R"({"usage_stats": [true, 14, 30, 1]})", defaults},
      {R"({"usage_stats": {"enabled": true}, "usage_stats": {"enabled": true}})", std::nullopt},
      {R"({"usage_stats": {"enabled": tru}})", std::nullopt},
      {R"({"usage_stats": {"enabled": true, "reduced_motion": true}, "reduced_motion": "yes"})", std::nullopt},
  };
  // The text is printed on a mismatch because it is what tells one row from another.
  for (const Case& c : cases) EXPECT_EQ(read(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace korvale_desktop::desk::settings::file_format

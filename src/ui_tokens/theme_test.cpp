/*
 * Checks the theme from its text and file through to the colours and radii handed out. Many cases
 * feed small JSON or hex strings and compare the exact result, with the built-in palettes as the
 * reference for values that must stay untouched. The file test works in a temporary directory of
 * its own. The test of the radii changes process-wide state, so no other test here reads or
 * publishes them.
 */
#include "ui_tokens/theme.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>

#include "ui_tokens/chart.h"
#include "ui_tokens/controls.h"

namespace ui_tokens {
namespace {

TEST(Theme, ProblemsForEachKindOfBadEntry) {
  // The whole list is compared, so an extra problem, a missing one or another order fails the
  // case. An empty list means the entry is passed over in silence, as with a mode that is a
  // number.
  struct Case {
    const char* text;
    std::vector<std::string> problems;
  } cases[] = {
      {"[1, 2]", {}},
      {"42", {}},
      {R"({"mode": "Dark"})", {"unknown theme mode \"Dark\""}},
      {R"({"mode": 3})", {}},
      {R"({"mode": "da\"rk\n"})", {"unknown theme mode \"da\\\"rk\\n\""}},
      {R"({"dark_palette": "korvale", "light_palette": "sepia"})",
       {"unknown light_palette \"sepia\"; using the default"}},
      {R"({"light_seed": null})", {"light_seed is not supported yet; ignored"}},
      {R"({"light": {"accent": 5, "acent": "#123456"}})",
       {"bad colour for light.accent: 5", "unknown colour token light.acent"}},
      {R"({"dark": {"accent": "#abc"}})", {"bad colour for dark.accent: \"#abc\""}},
      {R"({"dark": {"acent": "nope"}})", {"bad colour for dark.acent: \"nope\""}},
      {R"({"radius": {"pill": -0.5, "chip": 0}})", {"bad radius pill: -0.5"}},
      {R"({"radius": {"sm": 1e40, "md": 3.4e38}})", {"bad radius sm: 1e40"}},
      {R"({"radius": {"stroke_halo": 2}})",
       {"stroke_halo was retired with the zero-offset halo it measured (ADR 0032 §Spacing); ignored"}},
      {R"({"radius": {"stroke_halo": "2"}})", {"bad radius stroke_halo: \"2\""}},
      {R"({"radius": {"corner": 3, "radius_stroke_hairline": 1}})",
       {"unknown radius corner", "unknown radius radius_stroke_hairline"}},
      {R"({"radius": {"xs": [1]}})", {"bad radius xs: [1]"}},
      // Problems follow the key order, not the file order.
      {R"({"radius": {"x": 1}, "mode": "auto"})", {"unknown theme mode \"auto\"", "unknown radius x"}},
  };
  for (auto& c : cases) {
    Theme t = Theme::parse(c.text);
    EXPECT_EQ(t.problems, c.problems) << c.text;
  }
}

TEST(Theme, GoodValuesApplyAndBadOnesKeepTheirDefaults) {
  Theme t = Theme::parse(R"({
    "mode": "light",
    "dark": {"accent": "  #AABBCC  ", "border": "#11223344", "text": "#12"},
    "radius": {"card": 6, "radius_card": 7, "chip": 0, "stroke_wire_active": 2.25, "pill": -1}
  })");
  EXPECT_EQ(t.mode, ThemeMode::Light);
  EXPECT_EQ(t.dark.accent, 0xaabbccffu);
  EXPECT_EQ(t.dark.border, 0x11223344u);
  EXPECT_EQ(t.dark.text, Palette::dark().text);
  // card and radius_card name the same field, and the later one in the text wins.
  EXPECT_EQ(t.radii.card, 7);
  EXPECT_EQ(t.radii.chip, 0);
  EXPECT_EQ(t.radii.stroke_wire_active, 2.25f);
  EXPECT_EQ(t.radii.pill, 999);
  // The two are the text colour with two digits and the negative pill.
  EXPECT_EQ(t.problems.size(), 2u);
  // Addresses are compared: Light mode overrides the dark appearance and gives the member itself,
  // not a copy.
  EXPECT_EQ(&t.active_palette(true), &t.light);
}

TEST(Theme, NotJsonGivesOneProblemWithThePosition) {
  // An empty text and an unclosed object both fail on their first line.
  for (const char* text : {"", "{"}) {
    Theme t = Theme::parse(text);
    ASSERT_EQ(t.problems.size(), 1u) << text;
    EXPECT_TRUE(t.problems[0].starts_with("theme.json is not valid JSON: ")) << t.problems[0];
    EXPECT_NE(t.problems[0].find("line 1"), std::string::npos) << t.problems[0];
    EXPECT_EQ(t.dark, Palette::dark());
  }
}

TEST(Theme, LoadMissingUnreadableAndGoodFiles) {
  // The process id keeps runs at the same time out of each other's files.
  auto dir = std::filesystem::temp_directory_path() / ("ui_tokens_theme_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  Theme missing = Theme::load(dir / "theme.json");
  EXPECT_TRUE(missing.problems.empty());
  EXPECT_EQ(missing.mode, ThemeMode::System);

  Theme directory = Theme::load(dir);
  ASSERT_EQ(directory.problems.size(), 1u);
  EXPECT_TRUE(directory.problems[0].starts_with("could not read theme: "));

  // The bad byte comes after a complete object, outside any string, so the check of the whole file
  // must find it. The stream is a temporary, closed at the end of the statement, before load reads
  // the file.
  std::ofstream(dir / "bad.json", std::ios::binary) << "{\"mode\": \"dark\"}\xff";
  Theme binary = Theme::load(dir / "bad.json");
  ASSERT_EQ(binary.problems.size(), 1u);
  EXPECT_TRUE(binary.problems[0].starts_with("could not read theme: "));

  std::ofstream(dir / "good.json") << R"({"mode": "dark"})";
  EXPECT_EQ(Theme::load(dir / "good.json").mode, ThemeMode::Dark);
  std::filesystem::remove_all(dir);
}

// The bytes e3 80 80 are U+3000, a wide space that is trimmed like the others. "#ff ffff" fails on
// its length of seven before the inner space is looked at, while "#gggggg" has the right length
// and fails on its digits.
TEST(ParseHex, AcceptsSixOrEightDigits) {
  struct Case {
    const char* text;
    std::optional<Color> color;
  } cases[] = {{"#a99cf5", 0xa99cf5ff},
               {"#A99CF5", 0xa99cf5ff},
               {"#00000014", 0x00000014},
               {" \t#ffffff\n", 0xffffffff},
               {"\xe3\x80\x80#010203", 0x010203ff},
               {"#fff", std::nullopt},
               {"#ffff", std::nullopt},
               {"ffffff", std::nullopt},
               {"#gggggg", std::nullopt},
               {"#ff ffff", std::nullopt},
               {"", std::nullopt}};
  for (auto& c : cases) EXPECT_EQ(parse_hex(c.text), c.color) << c.text;
}

TEST(Palette, SetNamesEveryTokenExactly) {
  Palette p = Palette::dark();
  EXPECT_EQ(tokens().size(), 46u);
  for (auto& t : tokens()) {
    EXPECT_TRUE(p.set(t.name, 0x01020304)) << t.name;
    EXPECT_EQ(p.*t.field, 0x01020304u);
  }
  EXPECT_FALSE(p.set("Accent", 0));
  EXPECT_EQ(Palette::light().overlay, 0xffffffffu);
  EXPECT_EQ(Palette::light().border, 0x00000014u);
  // scrim is the last field, so a value dropped from the positional list in dark() would show
  // here.
  EXPECT_EQ(Palette::dark().scrim, 0x05070a99u);
}

TEST(ControlColors, Table) {
  Palette d = Palette::dark();
  // The hover mix moves 0xe8 by 26/255 of the way to 0xff: 232 + 2.35 rounds to 234, which is
  // 0xea.
  EXPECT_EQ(control_colors(d, ControlVariant::Primary, ControlState::Hover),
            (ControlColors{0xeaeaeeff, std::nullopt, d.primary_on}));
  EXPECT_EQ(control_colors(d, ControlVariant::Primary, ControlState::Rest),
            (ControlColors{d.primary_fill, std::nullopt, d.primary_on}));
  EXPECT_EQ(control_colors(d, ControlVariant::Secondary, ControlState::Pressed),
            (ControlColors{0xffffff2e, d.border, d.text}));
  EXPECT_EQ(control_colors(d, ControlVariant::Secondary, ControlState::Disabled),
            (ControlColors{d.disabled_fill, std::nullopt, d.text_disabled}));
  EXPECT_EQ(control_colors(d, ControlVariant::Ghost, ControlState::Rest),
            (ControlColors{std::nullopt, std::nullopt, d.text_secondary}));
  EXPECT_EQ(control_colors(d, ControlVariant::Ghost, ControlState::Disabled),
            (ControlColors{std::nullopt, std::nullopt, d.text_disabled}));
  EXPECT_EQ(control_colors(d, ControlVariant::Danger, ControlState::Pressed).fill,
            mix(d.danger_fill, d.tint, 46.f / 255));
  EXPECT_EQ(mix(0x000000ff, 0xffffffff, 0.5f), 0x808080ffu);  // 127.5 rounds up
}

TEST(Chart, FollowsTheCanvasLuminance) {
  EXPECT_EQ(chart::Chart::for_palette(Palette::dark()).series[0], 0x60a5faffu);
  EXPECT_EQ(chart::Chart::for_palette(Palette::light()).series[0], 0x2563ebffu);
  EXPECT_EQ(chart::Chart::for_palette(Palette::light()).outcomes[8], 0x4b4b55ffu);
  Palette bright = Palette::dark();
  // Only the canvas changes, yet the light chart is chosen: the other colours have no say.
  bright.canvas = 0xffffffff;
  EXPECT_EQ(chart::Chart::for_palette(bright).output, 0xe11d48ffu);
}

// The first publish can succeed only once per process, since a filled cell is never emptied. The
// last read shows that the refused publish left the card at 3.
TEST(Radii, FirstFillWins) {
  // This process has not read the radii yet; one test owns the cell.
  Radii mine;
  mine.card = 3;
  EXPECT_TRUE(publish_radii(mine));
  EXPECT_EQ(radii().card, 3);
  EXPECT_FALSE(publish_radii(Radii{}));
  EXPECT_EQ(radii().card, 3);
}

}  // namespace
}  // namespace ui_tokens

// The small texts and values of the settings sheet, as tables: the data
// folder's size, the day counts typed into the statistics section, the
// terminal service's state and the swatch colours.
#include <gtest/gtest.h>

#include "korvale-desktop/workbench/settings/retention.h"
#include "korvale-desktop/workbench/settings/service_line.h"
#include "korvale-desktop/workbench/settings/size_text.h"
#include "korvale-desktop/workbench/settings/swatches.h"

namespace korvale_desktop::workbench::settings {
namespace {

TEST(SettingsSizeText, BytesThenKilobytesMegabytesAndGigabytesWithOneDecimalBelowTen) {
  // Most rows sit on or beside a unit's edge. 1'048'575 is one byte short of a megabyte: the unit
  // is chosen before rounding, so 1023.999 KB reads "1024 KB" and not "1.0 MB".
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 bytes"},
      {512, "512 bytes"},
      {1023, "1023 bytes"},
      {1024, "1.0 KB"},
      {1536, "1.5 KB"},
      {10'240, "10 KB"},
      {1'048'575, "1024 KB"},
      {1'048'576, "1.0 MB"},
      {20'971'520, "20 MB"},
      {1'073'741'824, "1.0 GB"},
      {5ull * 1024 * 1024 * 1024 * 1024, "5120 GB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(size_text(bytes), text) << bytes;
  EXPECT_EQ(data_size_text(0, 0), "0 bytes in 0 files");
  EXPECT_EQ(data_size_text(3, 512), "512 bytes in 3 files");
}

TEST(SettingsRetentionDays, DigitsWithOnePlusAndBlanksAroundReadAnythingElseDoesNot) {
  // "030" is thirty, so a leading zero does not mean octal. 4294967295 is the largest 32-bit
  // count; one more is refused, not wrapped to 0. The last row holds Arabic-Indic digits, which
  // are refused because ASCII digits alone count.
  const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
      {"30", 30},          {" 30\t", 30},       {"+30", 30},         {"030", 30},
      {"0", 0},            {"4294967295", 4294967295u},              {"4294967296", std::nullopt},
      {"99999999999999999999", std::nullopt},   {"", std::nullopt},  {"  ", std::nullopt},
      {"+", std::nullopt}, {"-5", std::nullopt}, {"++5", std::nullopt}, {"3 0", std::nullopt},
      {"abc", std::nullopt}, {"7.5", std::nullopt}, {"١٢", std::nullopt},
  };
  // The quotes make blank inputs such as "  " visible when a row fails.
  for (const auto& [text, days] : cases) EXPECT_EQ(read_days(text), days) << "'" << text << "'";
}

TEST(SettingsServiceLine, TheProcessWhenKnownElseWhatTheLastAttemptLearned) {
  using machines::terminal_hub::ServiceProbe;
  namespace probe = machines::terminal_hub::service_probe;
  // A known process wins over the probe: the probe says not running, yet the line reads "Running".
  EXPECT_EQ(service_line(42u, ServiceProbe{probe::NotRunning{}}), "Running · process 42");
  EXPECT_EQ(service_line(std::nullopt, ServiceProbe{probe::NotAnswering{}}), "Not answering");
  EXPECT_EQ(service_line(std::nullopt, ServiceProbe{probe::NotAnswering{7u}}), "Not answering · process 7");
  EXPECT_EQ(service_line(std::nullopt, ServiceProbe{probe::NotRunning{}}), "Not running");
}

TEST(SettingsSwatches, SixPaletteColoursAsLowerCaseHexWithoutAlphaThenNone) {
  EXPECT_EQ(hex_rgb(0xAB12CDFFu), "#ab12cd");
  // Half-transparent black: the 0x80 is dropped and the zeros are padded to six digits.
  EXPECT_EQ(hex_rgb(0x00000080u), "#000000");
  const ui_tokens::Palette p = ui_tokens::Palette::dark();
  const auto all = swatches(p);
  // ASSERT ends the test on a wrong size, because the loop and the fixed indices below would
  // otherwise read past names or the list.
  ASSERT_EQ(all.size(), 7u);
  const char* names[] = {"blue", "green", "amber", "red", "violet", "cyan", "none"};
  for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].name, names[i]);
  EXPECT_EQ(all[0].value, hex_rgb(p.wire_peer));
  EXPECT_EQ(all[4].value, hex_rgb(p.violet));
  EXPECT_FALSE(all[6].value);
  EXPECT_FALSE(all[6].fill);
}

}  // namespace
}  // namespace korvale_desktop::workbench::settings

/*
 * Pins the text and colour rules of an account's avatar and display name, case by case. The
 * initials run through a table that mixes scripts, symbols and odd addresses, the display name is
 * tried on both sides of its limits, and the text colour is checked on the whole grey scale.
 */
#include "korvale-desktop/cloud/sign_in/profile_text.h"

#include <gtest/gtest.h>

#include "ui_tokens/chart.h"
#include "ui_tokens/theme.h"

namespace korvale_desktop::cloud::sign_in {
namespace {

TEST(AccountInitials, FromTheNameElseTheAddress) {
  struct Case {
    std::optional<std::string> name;
    std::string email;
    std::string expected;
  };
  // Names that yield no letter, such as blanks or a lone emoji, must fall back to the address.
  // "j_doe+news" splits into three pieces and takes the first and last. The ß and ligature rows
  // hold the widening in upper case: one letter may become two characters, so the result can be
  // longer than two.
  const std::vector<Case> cases = {
      {"Ada Lovelace", "x@y", "AL"},
      {"ada", "x@y", "A"},
      {"Mary Ann van der Berg", "x@y", "MB"},
      {"Jean-Luc Picard", "x@y", "JP"},
      {"élodie martin", "x@y", "ÉM"},
      {"Дмитрий Иванов", "x@y", "ДИ"},
      {"李小龍", "x@y", "李"},
      {"ßara", "x@y", "SS"},
      {"#1 fan", "x@y", "1F"},
      {"¡hola! \xE2\x9D\xA4\xEF\xB8\x8F", "x@y", "H"},
      {std::nullopt, "john.smith@example.com", "JS"},
      {" \t ", "john.smith@example.com", "JS"},
      {"\xF0\x9F\x98\x80", "john.smith@example.com", "JS"},
      {std::nullopt, "j_doe+news@example.com", "JN"},
      {std::nullopt, "a..b@example.com", "AB"},
      {std::nullopt, "alice@example.com", "A"},
      {std::nullopt, "a@b@c", "A"},
      {std::nullopt, "plainname", "P"},
      {std::nullopt, "9lives@example.com", "9"},
      {std::nullopt, "@example.com", "?"},
      {std::nullopt, "___@example.com", "?"},
      {std::nullopt, "", "?"},
      {"ﬁx ǰo", "", "FIJ\xCC\x8C"},
  };
  for (const Case& row : cases) {
    EXPECT_EQ(initials(row.name, row.email), row.expected) << row.name.value_or("<none>") << " / " << row.email;
  }
}

TEST(AccountDisplayName, HiddenBlankOrLongNamesAreNotShown) {
  EXPECT_EQ(display_name("  Ada  "), "Ada");
  EXPECT_EQ(display_name(std::nullopt), std::nullopt);
  EXPECT_EQ(display_name("   "), std::nullopt);
  // U+200B is in the hidden table, so one is enough to refuse the name.
  EXPECT_EQ(display_name("\xE2\x80\x8B\xE2\x80\x8B"), std::nullopt);  // zero-width spaces
  // U+FE0F is not hidden; the name is refused because nothing in it is visible.
  EXPECT_EQ(display_name("\xEF\xB8\x8F"), std::nullopt);              // a variation selector alone
  EXPECT_EQ(display_name("Ada\xE2\x80\x8D"), std::nullopt);           // followed by a zero-width joiner
  // The limit is inclusive: 64 characters pass, 65 give no name rather than a shortened one.
  EXPECT_EQ(display_name(std::string(64, 'x')), std::string(64, 'x'));
  EXPECT_EQ(display_name(std::string(65, 'x')), std::nullopt);
}

TEST(AccountAvatar, ColourIndexAndTextColour) {
  EXPECT_EQ(avatar_index("a"), 4u);
  EXPECT_EQ(avatar_index("abc"), 3u);
  EXPECT_EQ(avatar_index(""), 5u);
  EXPECT_EQ(avatar_text(0xFFFFFFFFu), 0x000000FFu);  // light: black
  EXPECT_EQ(avatar_text(0x101010FFu), 0xFFFFFFFFu);  // dark: white
  // Where both contrasts are equal (L = 0.179...), white wins the tie.
  for (unsigned grey = 0; grey < 256; ++grey) {
    // The same value goes into red, green and blue, with full alpha, so the sweep crosses the
    // point where the choice flips from white to black.
    const ui_tokens::Color c = (grey << 24) | (grey << 16) | (grey << 8) | 0xFFu;
    // The expected colour rests on the chart's own luminance function, so this also fails if the
    // two calculations drift apart around the threshold.
    const double l = ui_tokens::chart::relative_luminance(c);
    const bool white = 1.05 / (l + 0.05) >= (l + 0.05) / 0.05;
    EXPECT_EQ(avatar_text(c), white ? 0xFFFFFFFFu : 0x000000FFu) << grey;
  }
}

}  // namespace
}  // namespace korvale_desktop::cloud::sign_in

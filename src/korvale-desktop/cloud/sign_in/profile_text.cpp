/*
 * Turns a person's stored name, e-mail address and account id into what an avatar and a name label
 * can show. Initials come from a shared picker fed by two splitters, one for the words of a name
 * and one for the pieces of an address, with the address used when the name yields nothing.
 * Display names are accepted whole or refused, never shortened. Colours are derived from the
 * account id and the palette, and the text colour from the contrast against its background.
 * Nothing is kept between calls.
 */
#include "korvale-desktop/cloud/sign_in/profile_text.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/text/utf8.h"
#include "ui_kit/unicode.h"
#include "ui_kit/upper_case.h"
#include "ui_tokens/chart.h"

namespace korvale_desktop::cloud::sign_in {
namespace {

// The underscore is ruled out by name, so an address such as "___" gives no initial.
bool alphanumeric(char32_t c) { return c != '_' && ui_kit::unicode::is_word_char(c); }

// The first alphanumeric character of a word, as its UTF-8 bytes.
std::optional<std::string> letter_of(std::string_view word) {
  for (size_t i = 0; i < word.size();) {
    const text::Decoded d = text::decode(word, i);
    if (d.code_point != text::kInvalid && alphanumeric(d.code_point)) return std::string(word.substr(i, d.length));
    // Undecodable bytes are stepped over, so the loop relies on decode giving a length of at least
    // one for them too.
    i += d.length;
  }
  return std::nullopt;
}

// Each later word with a letter replaces `last`, so "Mary Ann van der Berg" ends as M and B. Words
// without one are skipped: "#1 fan" gives "1F". A single usable word leaves `last` empty and gives
// one initial.
std::string letters(const std::vector<std::string_view>& words) {
  std::optional<std::string> first;
  std::optional<std::string> last;
  for (std::string_view word : words) {
    auto letter = letter_of(word);
    if (!letter) continue;
    if (!first) first = letter;
    else last = letter;
  }
  if (!first) return {};
  return ui_kit::unicode::upper(*first) + (last ? ui_kit::unicode::upper(*last) : std::string());
}

// The words are views into `s`, which must outlive them. Runs of spaces make no empty words, and
// undecodable bytes stay inside their word.
std::vector<std::string_view> split_at_space(std::string_view s) {
  std::vector<std::string_view> words;
  size_t start = 0;
  for (size_t i = 0; i < s.size();) {
    const text::Decoded d = text::decode(s, i);
    if (d.code_point != text::kInvalid && text::is_space(d.code_point)) {
      if (i > start) words.push_back(s.substr(start, i - start));
      start = i + d.length;
    }
    i += d.length;
  }
  if (start < s.size()) words.push_back(s.substr(start));
  return words;
}

std::vector<std::string_view> split_local_part(std::string_view s) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  // The loop runs one step past the end so that the end closes the last piece as a separator
  // would. Going byte by byte is fine in UTF-8, as these ASCII separators never occur inside a
  // longer sequence. "a..b" gives "a" and "b", the empty piece between being dropped.
  for (size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == '.' || s[i] == '_' || s[i] == '-' || s[i] == '+') {
      if (i > start) pieces.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return pieces;
}

bool hidden(char32_t c) {
  struct Range {
    char32_t lo, hi;
  };
  // Both bounds are inclusive. The gap between 0xE00FF and 0xE01F0 leaves out the selectors that
  // variation_selector accepts.
  static constexpr Range kHidden[] = {
      {0x0000, 0x001F},   {0x007F, 0x009F},   {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x0600, 0x0605},
      {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},
      {0x115F, 0x1160},   {0x17B4, 0x17B5},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x2028, 0x202E},
      {0x2060, 0x206F},   {0x2800, 0x2800},   {0x3164, 0x3164},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},
      {0xFFF0, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3},
      {0x1D173, 0x1D17A}, {0xE0000, 0xE00FF}, {0xE01F0, 0xE0FFF},
  };
  for (const Range& r : kHidden) {
    if (c >= r.lo && c <= r.hi) return true;
  }
  return false;
}

// These do not get a name refused, but do not make it visible either. 0x180E is in the hidden
// table too, and display_name asks that first, so it is refused.
bool variation_selector(char32_t c) {
  return (c >= 0x180B && c <= 0x180F) || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF);
}

// Undoes the sRGB curve for one channel, giving 0 to 1. Value 10 (0.0392) still takes the straight
// part, 11 (0.0431) the power.
double linear(unsigned value) {
  const double c = value / 255.0;
  return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

std::string initials(const std::optional<std::string>& name, std::string_view email) {
  if (name) {
    if (std::string got = letters(split_at_space(*name)); !got.empty()) return got;
  }
  // Without an '@', find gives npos and the whole address is used; with several, the first one
  // ends the local part.
  const std::string_view local = email.substr(0, email.find('@'));
  if (std::string got = letters(split_local_part(local)); !got.empty()) return got;
  return "?";
}

std::optional<std::string> display_name(const std::optional<std::string>& stored) {
  if (!stored) return std::nullopt;
  const std::string_view trimmed = text::trim(*stored);
  bool visible = false;
  size_t count = 0;
  for (size_t i = 0; i < trimmed.size();) {
    const text::Decoded d = text::decode(trimmed, i);
    i += d.length;
    // Counts code points of the trimmed name, not bytes, so 64 two-byte letters still pass.
    ++count;
    const char32_t c = d.code_point;
    if (c == text::kInvalid) return std::nullopt;
    if (hidden(c)) return std::nullopt;
    if (!text::is_space(c) && !variation_selector(c)) visible = true;
  }
  if (!visible || count > 64) return std::nullopt;
  return std::string(trimmed);
}

unsigned avatar_index(std::string_view account_id) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  // Read as unsigned so that bytes from 0x80 up are not sign-extended into the high bits of the
  // hash. For "a", 0x25 xor 0x61 is 0x44, and times 0xb3 that leaves 4 in the low three bits.
  for (const unsigned char b : account_id) {
    hash ^= b;
    hash *= 0x100000001b3ULL;
  }
  return static_cast<unsigned>(hash & 7);
}

ui_tokens::Color avatar_text(ui_tokens::Color background) {
  // Red is in the top byte and alpha in the lowest. The two contrasts below meet at a luminance of
  // about 0.179; darker backgrounds get white text.
  const double l = 0.2126 * linear((background >> 24) & 0xFF) + 0.7152 * linear((background >> 16) & 0xFF) +
                   0.0722 * linear((background >> 8) & 0xFF);
  const double white = 1.05 / (l + 0.05);
  const double black = (l + 0.05) / 0.05;
  const ui_tokens::Color alpha = background & 0xFF;
  return (white >= black ? 0xFFFFFF00u : 0x00000000u) | alpha;
}

// The index runs from 0 to 7, so the chart needs at least eight series. An account keeps its place
// in the series when the palette changes.
ui_tokens::Color avatar_fill(const ui_tokens::Palette& palette, std::string_view account_id) {
  return ui_tokens::chart::Chart::for_palette(palette).series[avatar_index(account_id)];
}

}  // namespace korvale_desktop::cloud::sign_in

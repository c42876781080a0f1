/*
 * Builds the upper-case string one decoded character at a time, trying ASCII arithmetic first,
 * then the table of mappings to several characters, then utf8proc's one-to-one mapping. Broken
 * UTF-8 takes the same path as U+FFFD, so no broken byte is copied to the result. No state is kept
 * between characters, so neighbours never affect a mapping.
 */
#include "ui_kit/upper_case.h"

#include <utf8proc.h>

#include "platform/text/utf8.h"

namespace ui_kit::unicode {

namespace {

// The unconditional multi-character upper-case mappings of SpecialCasing,
// which utf8proc's one-character mapping cannot give.
struct Special {
  char32_t from;
  const char* to;
};
constexpr Special kSpecialUpper[] = {
    {0x00DF, "SS"},
    {0x0149, "\u02BCN"},
    {0x01F0, "J\u030C"},
    {0x0390, "\u0399\u0308\u0301"},
    {0x03B0, "\u03A5\u0308\u0301"},
    {0x0587, "\u0535\u0552"},
    {0x1E96, "H\u0331"},
    {0x1E97, "T\u0308"},
    {0x1E98, "W\u030A"},
    {0x1E99, "Y\u030A"},
    {0x1E9A, "A\u02BE"},
    {0x1F50, "\u03A5\u0313"},
    {0x1FB3, "\u0391\u0399"},
    {0x1FC3, "\u0397\u0399"},
    {0x1FF3, "\u03A9\u0399"},
    {0x1FB6, "\u0391\u0342"},
    {0x1FC6, "\u0397\u0342"},
    {0x1FD6, "\u0399\u0342"},
    {0x1FE6, "\u03A5\u0342"},
    {0x1FF6, "\u03A9\u0342"},
    {0xFB00, "FF"},
    {0xFB01, "FI"},
    {0xFB02, "FL"},
    {0xFB03, "FFI"},
    {0xFB04, "FFL"},
    {0xFB05, "ST"},
    {0xFB06, "ST"},
    {0xFB13, "\u0544\u0546"},
    {0xFB14, "\u0544\u0535"},
    {0xFB15, "\u0544\u053B"},
    {0xFB16, "\u054E\u0546"},
    {0xFB17, "\u0544\u053D"},
};

}  // namespace

std::string upper(std::string_view s) {
  std::string out;
  // Only a starting size: U+0390 takes two bytes but becomes three characters of two bytes each.
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const text::Decoded d = text::decode(s, i);
    const char32_t c = d.code_point == text::kInvalid ? char32_t{0xfffd} : d.code_point;
    i += d.length;
    if (c < 0x80) {
      out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
      continue;
    }
    // Looked up before utf8proc is asked, since a row must win over any one-character mapping.
    const Special* special = nullptr;
    for (const Special& row : kSpecialUpper) {
      if (row.from == c) special = &row;
    }
    if (special != nullptr) {
      out += special->to;
      continue;
    }
    // Four bytes hold the longest UTF-8 character.
    utf8proc_uint8_t buf[4];
    auto len = utf8proc_encode_char(utf8proc_toupper(static_cast<utf8proc_int32_t>(c)), buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(len));
  }
  return out;
}

}  // namespace ui_kit::unicode

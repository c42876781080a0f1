/*
 * Converts between UTF-8 and code points through the platform text library, with U+FFFD standing
 * in for whatever is malformed. Whole-text decoding repeats the single-character step, while the
 * stream decoder's part here only sets up the state that its inline push consumes.
 */
#include "term/utf8.h"

#include "platform/text/utf8.h"

namespace term::utf8 {

char32_t decode_next(std::string_view text, std::size_t& pos) {
  const text::Decoded d = text::decode(text, pos);
  pos += d.length;
  return d.code_point == text::kInvalid ? kReplacement : d.code_point;
}

std::size_t encode(char32_t ch, char* out) {
  if (ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) ch = kReplacement;
  return text::encode_utf8(ch, out);
}

void append(std::string& out, char32_t ch) {
  if (ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) ch = kReplacement;
  text::append_utf8(out, ch);
}

bool valid(std::string_view text) { return text::is_valid_utf8(text); }

std::string lossy(std::string_view bytes) { return text::lossy_utf8(bytes); }

std::u32string decode(std::string_view text) {
  std::u32string out;
  // Each character takes at least one byte, so the byte count is an upper bound.
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) out.push_back(decode_next(text, pos));
  return out;
}

char32_t Decoder::start(unsigned char lead) {
  const text::Lead l = text::lead_of(lead);
  if (l.need == 0) return kReplacement;  // a continuation byte alone, or a byte never used
  needed_ = static_cast<int>(l.need);
  value_ = l.bits;
  // These bounds hold for the next byte alone; push widens them to 80-BF after it.
  low_ = l.lo;
  high_ = l.hi;
  return kIncomplete;
}

}  // namespace term::utf8

#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/text/utf8.h"

namespace term::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

// Decodes the character starting at text[pos], advancing pos past it. A
// malformed or truncated sequence yields one U+FFFD for the longest start
// of a well-formed sequence found there (at least one byte), so every input
// decodes without error, as the stream decoder below does.
char32_t decode_next(std::string_view text, std::size_t& pos);

// Appends the UTF-8 form of one character (surrogates and values above
// U+10FFFF become U+FFFD).
void append(std::string& out, char32_t ch);

// The most bytes one character takes.
inline constexpr std::size_t kMaxBytes = text::kMaxUtf8Bytes;

// Writes the UTF-8 form of one character (as `append`) at `out`, which has
// room for kMaxBytes; returns the number of bytes written.
std::size_t encode(char32_t ch, char* out);

// True when every byte belongs to a well-formed sequence.
bool valid(std::string_view text);

// The text with malformed sequences replaced by U+FFFD.
std::string lossy(std::string_view bytes);

// Decodes the whole text, replacing malformed sequences.
std::u32string decode(std::string_view text);

// Decodes a stream that arrives in pieces, one byte at a time, so a
// character split between two pieces comes out whole. Malformed input
// gives one U+FFFD for each maximal part of a sequence that could have
// been well formed (as Unicode recommends), so nothing is lost silently and
// nothing valid is swallowed.
//
//   utf8::Decoder d;
//   bool again = false;
//   for (unsigned char b : bytes) {
//     char32_t ch = d.push(b, again);
//     if (ch != utf8::Decoder::kIncomplete) use(ch);
//     if (again) { ch = d.push(b, again); ... }  // b was not part of it
//   }
class Decoder {
 public:
  static constexpr char32_t kIncomplete = 0xFFFFFFFF;

  // Takes the next byte; returns the character it completes, or
  // kIncomplete. When `b` cannot continue the sequence begun before it,
  // returns U+FFFD for that sequence and sets `again`: push `b` once more.
  char32_t push(unsigned char b, bool& again) {
    again = false;
    if (needed_ == 0) {
      if (b < 0x80) return b;
      return start(b);
    }
    if (b < low_ || b > high_) {
      needed_ = 0;
      again = true;
      return kReplacement;
    }
    low_ = 0x80;
    high_ = 0xBF;
    value_ = (value_ << 6) | (b & 0x3F);
    if (--needed_ > 0) return kIncomplete;
    return value_;
  }

  // True while a sequence is begun but not finished.
  bool pending() const { return needed_ != 0; }
  // Drops an unfinished sequence (the caller shows U+FFFD for it when the
  // stream goes on with something else).
  void reset() { needed_ = 0; }

 private:
  char32_t start(unsigned char lead);

  char32_t value_ = 0;
  int needed_ = 0;  // continuation bytes still to come
  // Range allowed for the next byte: narrower than 80-BF after some leads,
  // which rules out overlong forms, surrogates and values past U+10FFFF.
  unsigned char low_ = 0x80;
  unsigned char high_ = 0xBF;
};

}  // namespace term::utf8

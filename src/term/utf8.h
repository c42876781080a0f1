#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace term::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

// Decodes the character starting at text[pos], advancing pos past it. A
// malformed or truncated sequence yields U+FFFD and consumes one byte, so
// every input decodes without error.
char32_t decode_next(std::string_view text, std::size_t& pos);

// Appends the UTF-8 form of one character (surrogates and values above
// U+10FFFF become U+FFFD).
void append(std::string& out, char32_t ch);

// True when every byte belongs to a well-formed sequence.
bool valid(std::string_view text);

// The text with malformed sequences replaced by U+FFFD.
std::string lossy(std::string_view bytes);

// Decodes the whole text, replacing malformed sequences.
std::u32string decode(std::string_view text);

}  // namespace term::utf8

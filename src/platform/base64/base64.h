#pragma once

#include <optional>
#include <string>
#include <string_view>

// Standard base64 (RFC 4648, section 4: "A"-"Z", "a"-"z", "0"-"9", "+",
// "/", padded with "="), written always padded and read strictly.
//
//   base64::encode("hi")          // "aGk="
//   base64::decode_strict("aGk=") // "hi"
//   base64::decode_strict("aGk")  // nothing: the padding is missing
namespace base64 {

std::string encode(std::string_view bytes);

// Nothing unless `text` is exactly what encode() writes for some bytes: a
// length that is a multiple of four, only the alphabet, "=" only as the one
// or two last characters, and no bits set that the padding leaves unused.
std::optional<std::string> decode_strict(std::string_view text);

// The same alphabet read as programs send it in terminal escapes: padding may
// be left out, white space is not allowed, and bits left over after the last
// whole byte are dropped. Nothing on any other character or a lone last one.
std::optional<std::string> decode_lenient(std::string_view text);

}  // namespace base64

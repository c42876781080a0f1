#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Bytes as hexadecimal text and back: the one table of digits.
namespace text {

// The digit for a value 0-15, lower case.
inline char hex_digit(unsigned value) { return "0123456789abcdef"[value & 0xF]; }

// Two lower-case digits per byte, high half first.
void append_hex(std::string& out, std::span<const std::uint8_t> bytes);
std::string to_hex(std::span<const std::uint8_t> bytes);
std::string to_hex(std::string_view bytes);

// The value of one digit, either case; -1 for anything else.
int hex_value(char c);

// The bytes that two digits each stand for (either case); none for an odd
// length or anything not a digit.
std::optional<std::string> from_hex(std::string_view digits);

}  // namespace text

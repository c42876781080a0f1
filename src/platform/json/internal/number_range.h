#pragma once

#include <charconv>
#include <cstdint>
#include <string_view>

// Shared by the readers of JSON text, so they refuse the same numbers.
namespace json::internal {

// True for a well-formed literal whose magnitude is beyond the double range.
// Underflow reads as zero, as every JSON reader does; only overflow is refused.
inline bool overflows_double(std::string_view literal) {
  double value = 0;
  auto [ptr, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), value);
  (void)ptr;
  if (ec != std::errc::result_out_of_range) return false;
  // from_chars says "out of range" both ways; tell them apart by where the
  // first significant digit sits relative to the decimal point.
  int64_t magnitude = 0;
  int64_t exponent = 0;
  bool seen_point = false;
  bool found = false;
  size_t k = literal[0] == '-' ? 1 : 0;
  for (; k < literal.size() && literal[k] != 'e' && literal[k] != 'E'; ++k) {
    const char c = literal[k];
    if (c == '.') {
      seen_point = true;
      continue;
    }
    if (!found && c != '0') {
      found = true;
      if (seen_point) break;
    }
    if (!seen_point && found) ++magnitude;
    if (seen_point && !found) --magnitude;
  }
  if (k < literal.size() && (literal[k] == 'e' || literal[k] == 'E')) {
    size_t j = k + 1;
    bool negative = false;
    if (literal[j] == '+' || literal[j] == '-') negative = literal[j++] == '-';
    for (; j < literal.size(); ++j) {
      if (exponent < 1'000'000) exponent = exponent * 10 + (literal[j] - '0');
    }
    if (negative) exponent = -exponent;
  }
  return found && magnitude + exponent > 0;
}

}  // namespace json::internal

/*
 * Turns a typed day count into a number or refuses it; the range of 7 to 3650 days is not applied
 * here.
 */
#include "korvale-desktop/workbench/settings/retention.h"

#include "platform/text/utf8.h"

namespace korvale_desktop::workbench::settings {

std::optional<std::uint32_t> read_days(std::string_view text) {
  std::string_view digits = text::trim(text);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Tested after each digit, so the next step reaches at most 4294967295 * 10 + 9, which fits
    // easily in 64 bits.
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace korvale_desktop::workbench::settings

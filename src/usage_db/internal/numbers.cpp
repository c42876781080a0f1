#include "usage_db/internal/numbers.h"

#include <charconv>

namespace usage_db::internal {

std::optional<int64_t> parse_i64(std::string_view text) {
  // from_chars takes a "-" but no "+", and would stop at trailing bytes.
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || digits.front() == '+') return std::nullopt;
  int64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  // "+-5": two signs.
  if (text.front() == '+' && digits.front() == '-') return std::nullopt;
  return value;
}

}  // namespace usage_db::internal

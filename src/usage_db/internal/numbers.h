#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace usage_db::internal {

// A signed 64-bit decimal: one optional sign, then one or more digits and
// nothing else, within range. Nothing for anything else.
std::optional<int64_t> parse_i64(std::string_view text);

// SQLite integers are signed: a count above their range is kept as the
// largest one.
inline int64_t clamp_count(uint64_t v) {
  constexpr auto max = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  return static_cast<int64_t>(v > max ? max : v);
}

inline std::optional<int64_t> clamp_count(const std::optional<uint64_t>& v) {
  if (!v) return std::nullopt;
  return clamp_count(*v);
}

}  // namespace usage_db::internal

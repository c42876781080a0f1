#pragma once

#include <cstdint>
#include <optional>
#include <span>

// The spans of time in which statistics were turned on.
namespace usage_db {

// Covers every instant t with from_ms <= t and, when closed, t <= to_ms.
struct Period {
  int64_t from_ms = 0;
  std::optional<int64_t> to_ms;  // absent while statistics are still on

  bool covers(int64_t t) const { return from_ms <= t && (!to_ms || t <= *to_ms); }
  friend bool operator==(const Period&, const Period&) = default;
};

inline bool any_covers(std::span<const Period> periods, int64_t t) {
  for (const Period& p : periods) {
    if (p.covers(t)) return true;
  }
  return false;
}

}  // namespace usage_db

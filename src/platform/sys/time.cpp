#include "platform/sys/time.h"

#include <chrono>

namespace sys {

namespace {

template <typename Clock>
std::uint64_t ms_of() {
  const auto since_zero = Clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_zero).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace

std::uint64_t now_ms() { return ms_of<std::chrono::system_clock>(); }
std::uint64_t monotonic_ms() { return ms_of<std::chrono::steady_clock>(); }

}  // namespace sys

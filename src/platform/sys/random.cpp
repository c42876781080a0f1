#include "platform/sys/random.h"

#include <errno.h>
#include <sys/random.h>

namespace sys {

Result<std::vector<std::uint8_t>> random_bytes(size_t n) {
  std::vector<std::uint8_t> out(n);
  size_t filled = 0;
  while (filled < n) {
    const ssize_t got = ::getrandom(out.data() + filled, n - filled, 0);
    if (got > 0) {
      filled += static_cast<size_t>(got);
    } else if (got < 0 && errno != EINTR) {
      return std::unexpected(Error::last("getrandom"));
    }
  }
  return out;
}

Result<std::string> random_hex(size_t n_bytes) {
  auto bytes = random_bytes(n_bytes);
  if (!bytes) return std::unexpected(bytes.error());
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(n_bytes * 2);
  for (const std::uint8_t byte : *bytes) {
    out.push_back(kDigits[byte >> 4]);
    out.push_back(kDigits[byte & 0x0f]);
  }
  return out;
}

}  // namespace sys

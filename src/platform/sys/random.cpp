/*
 * Fills a buffer from getrandom and writes it out as hexadecimal or as a UUID; both text forms
 * draw through random_bytes, so its failure comes back as their own error.
 */
#include "platform/sys/random.h"

#include <errno.h>
#include <sys/random.h>

#include "platform/errors/try.h"
#include "platform/text/hex.h"

namespace sys {

Result<std::vector<std::uint8_t>> random_bytes(size_t n) {
  std::vector<std::uint8_t> out(n);
  size_t filled = 0;
  while (filled < n) {
    // The kernel may give fewer bytes than asked, so each pass resumes at the first unfilled byte.
    // EINTR just tries again, and n = 0 makes no call.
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
  auto bytes = TRY(random_bytes(n_bytes));
  return text::to_hex(bytes);
}

Result<std::string> random_uuid(UuidForm form) {
  auto drawn = TRY(random_bytes(16));
  auto& b = drawn;
  // The low four bits stay random: 0xAB becomes 0x4B.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);  // variant 1
  std::string out;
  out.reserve(36);
  for (size_t k = 0; k < b.size(); ++k) {
    if (form == UuidForm::Grouped && (k == 4 || k == 6 || k == 8 || k == 10)) out.push_back('-');
    out.push_back(text::hex_digit(b[k] >> 4));
    out.push_back(text::hex_digit(b[k]));
  }
  return out;
}

}  // namespace sys

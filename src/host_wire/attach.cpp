#include "host_wire/attach.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <fstream>

#include <fmt/format.h>

namespace host_wire {
namespace {

void fill_random(unsigned char* out, size_t size) {
  size_t got = 0;
  while (got < size) {
    const ssize_t n = getrandom(out + got, size - got, 0);
    if (n > 0) {
      got += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      // getrandom is missing only on very old kernels; the device is the
      // same source.
      std::ifstream urandom("/dev/urandom", std::ios::binary);
      urandom.read(reinterpret_cast<char*>(out + got), static_cast<std::streamsize>(size - got));
      return;
    }
  }
}

}  // namespace

std::string Attach::debug_text() const {
  return fmt::format("Attach {{ desktop_id: {}, requested_access: {}, take_over: {} }}", json::write(desktop_id),
                     wire_name(requested_access), take_over);
}

bool tokens_match(std::string_view presented, std::string_view expected) {
  if (presented.size() != expected.size()) return false;
  unsigned char diff = 0;
  // volatile keeps the compiler from ending the loop at the first difference.
  const volatile unsigned char* a = reinterpret_cast<const unsigned char*>(presented.data());
  const volatile unsigned char* b = reinterpret_cast<const unsigned char*>(expected.data());
  for (size_t k = 0; k < presented.size(); ++k) diff |= static_cast<unsigned char>(a[k] ^ b[k]);
  return diff == 0;
}

std::string new_lease() {
  unsigned char bytes[16];
  fill_random(bytes, sizeof bytes);
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(32, '0');
  for (size_t k = 0; k < 16; ++k) {
    out[2 * k] = kHex[bytes[k] >> 4];
    out[2 * k + 1] = kHex[bytes[k] & 0x0F];
  }
  return out;
}

std::string_view wire_name(Access access) { return json::wire_name(access); }
std::string_view wire_name(RefusalReason reason) { return json::wire_name(reason); }

}  // namespace host_wire

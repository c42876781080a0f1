#include "korvaled/bridges/bridge_address.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "diag/logging.h"
#include "platform/sys/fd.h"
#include "platform/sys/random.h"

namespace korvaled::bridges::bridge_address {

namespace {

constexpr std::string_view kTarget = "korvaled::bridges";

in_addr make(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  in_addr address{};
  address.s_addr = htonl((127u << 24) | (std::uint32_t{a} << 16) | (std::uint32_t{b} << 8) | c);
  return address;
}

// 0 when bound, else the errno of the failure.
int try_bind(in_addr address) {
  sys::Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return errno;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr = address;
  sa.sin_port = 0;
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) return errno;
  return 0;
}

}  // namespace

bool excluded(in_addr address) {
  const std::uint32_t host = ntohl(address.s_addr);
  for (const std::uint32_t bad : {0x7f000000u, 0x7f000001u, 0x7f000101u, 0x7f000035u, 0x7fffffffu}) {
    if (host == bad) return true;
  }
  return false;
}

std::optional<in_addr> for_this_start() {
  for (int attempt = 0; attempt < kTries; ++attempt) {
    auto bytes = sys::random_bytes(3);
    if (!bytes) {
      diag::warn(kTarget, "no TCP bridge address", {{"error", bytes.error().text()}, {"ip", ""}});
      return std::nullopt;
    }
    const in_addr address = make((*bytes)[0], (*bytes)[1], (*bytes)[2]);
    if (excluded(address)) continue;
    const int failure = try_bind(address);
    if (failure == 0) return address;
    if (failure == EADDRINUSE) continue;
    diag::warn(kTarget, "no TCP bridge address",
               {{"error", sys::Error(failure, "bind").text()}, {"ip", text(address)}});
    return std::nullopt;
  }
  diag::warn(kTarget, "no free TCP bridge address", {{"tries", kTries}});
  return std::nullopt;
}

std::string text(in_addr address) {
  char buffer[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &address, buffer, sizeof buffer);
  return buffer;
}

std::optional<in_addr> parse(std::string_view text) {
  if (text.size() > 15) return std::nullopt;
  const std::string copy(text);
  in_addr address{};
  // inet_pton takes exactly four decimal parts and nothing after them.
  if (::inet_pton(AF_INET, copy.c_str(), &address) != 1) return std::nullopt;
  return address;
}

}  // namespace korvaled::bridges::bridge_address

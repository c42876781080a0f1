// Any byte sequence as a datagram from the kernel's socket diagnostics,
// its first four bytes the sequence number asked about. Nothing may crash
// or read past the datagram, and a query read back as an answer is never
// taken for a socket.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "bridge_net/sock_diag.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace bridge_net;
  uint32_t seq = 0;
  if (size >= 4) std::memcpy(&seq, data, 4);
  const size_t skip = size >= 4 ? 4 : size;
  // A copy of just the datagram, so that the sanitizer sees any read past it.
  const std::vector<uint8_t> datagram(data + skip, data + size);
  (void)sock_diag::read_answer(std::span<const uint8_t>(datagram.data(), datagram.size()), seq);

  std::array<uint8_t, 16> bytes{};
  if (!datagram.empty()) std::memcpy(bytes.data(), datagram.data(), std::min<size_t>(16, datagram.size()));
  const auto local = proc_net::Address::v6_of(bytes, static_cast<uint16_t>(seq));
  const auto remote = proc_net::Address::v4({bytes[0], bytes[1], bytes[2], bytes[3]}, static_cast<uint16_t>(seq >> 16));
  const auto query = sock_diag::query(local, remote, seq);
  const auto echoed = sock_diag::read_answer(query, seq);
  if (!echoed || echoed->has_value()) std::abort();
  return 0;
}

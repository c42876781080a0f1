// Any byte sequence as a /proc/net/tcp table or /proc/self/status, and, cut
// at its first NUL byte, as an IPv4 table followed by an IPv6 one. Nothing
// may crash, every row read must name addresses that read back alike, and
// the wildcard listeners are always an ascending list of distinct ports.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "bridge_net/codex_linux.h"
#include "bridge_net/proc_net.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace bridge_net::proc_net;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto rows = parse(text);
  for (const auto& row : rows) {
    if (row.local.v6 && row.local.bytes[10] == 0xff && row.local.bytes[11] == 0xff &&
        std::all_of(row.local.bytes.begin(), row.local.bytes.begin() + 10, [](uint8_t b) { return b == 0; })) {
      std::abort();  // a mapped IPv4 address is always kept as IPv4
    }
  }
  if (!rows.empty()) (void)peer_uid(rows, rows.front().local, rows.front().remote);
  (void)effective_uid(text);
  (void)parse_addr(text);

  const size_t nul = text.find('\0');
  std::optional<std::string_view> tcp6;
  if (nul != std::string_view::npos) tcp6 = text.substr(nul + 1);
  const auto ports = bridge_net::codex_linux::wildcard_ports_in(text.substr(0, nul), tcp6);
  if (std::adjacent_find(ports.begin(), ports.end(), [](uint16_t a, uint16_t b) { return a >= b; }) != ports.end()) {
    std::abort();  // unsorted or repeated
  }
  const auto gate = bridge_net::codex_linux::listeners_gate(ports);
  if (std::holds_alternative<bridge_net::codex_linux::gate::Unavailable>(gate)) std::abort();
  (void)bridge_net::codex_linux::ports_text(ports);
  return 0;
}

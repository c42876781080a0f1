// Any byte sequence as a /proc/net/tcp table or /proc/self/status. Nothing
// may crash, and every row read must name addresses that read back alike.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string_view>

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
  return 0;
}

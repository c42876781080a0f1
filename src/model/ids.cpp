#include "model/ids.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>

#include "host_wire/workspace.h"
#include "platform/sys/random.h"

namespace model::ids {
namespace {

// The IEEE 754 total order as a signed integer order: negative floats have
// their magnitude bits flipped, so -NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN.
int32_t total_order_key(float f) {
  const auto bits = std::bit_cast<int32_t>(f);
  return bits < 0 ? bits ^ 0x7FFFFFFF : bits;
}

}  // namespace

std::string to_string(NodeId id) { return std::to_string(id.value); }

std::string random_uuid() {
  auto drawn = sys::random_bytes(16);
  if (!drawn) {
    // getrandom cannot fail on the kernels this runs on; an id that is not
    // random would be worse than stopping.
    std::fputs("korvale: the kernel's random source failed\n", stderr);
    std::abort();
  }
  std::array<uint8_t, 16> b{};
  std::copy_n(drawn->begin(), 16, b.begin());
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);  // variant 1
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (size_t k = 0; k < b.size(); ++k) {
    if (k == 4 || k == 6 || k == 8 || k == 10) out.push_back('-');
    out.push_back(kHex[b[k] >> 4]);
    out.push_back(kHex[b[k] & 0x0F]);
  }
  return out;
}

WorkspaceId WorkspaceId::new_random() { return WorkspaceId{random_uuid()}; }

bool is_plain_id(std::string_view id) { return host_wire::workspace::valid_workspace_id(id); }

std::string peer_id(std::string_view peer_prefix, NodeId node) { return fmt::format("{}:{}", peer_prefix, node.value); }

std::vector<NodeId> reading_order(std::span<const std::vector<ReadingEntry>> rows) {
  std::vector<NodeId> out;
  std::vector<ReadingEntry> row;
  for (const auto& given : rows) {
    row.assign(given.begin(), given.end());
    std::stable_sort(row.begin(), row.end(), [](const ReadingEntry& a, const ReadingEntry& b) {
      return total_order_key(a.x) < total_order_key(b.x);
    });
    for (const auto& entry : row) out.push_back(entry.id);
  }
  return out;
}

}  // namespace model::ids

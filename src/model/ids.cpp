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
  auto uuid = sys::random_uuid(sys::UuidForm::Grouped);
  if (!uuid) {
    // getrandom cannot fail on the kernels this runs on; an id that is not
    // random would be worse than stopping.
    std::fputs("korvale: the kernel's random source failed\n", stderr);
    std::abort();
  }
  return std::move(*uuid);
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

/*
 * Builds and reads the item names that forwarding relies on, checks that an item fits a frame, and
 * turns a bridge's refusal into the answer the relay acts on. The functions share no state; the
 * prefixes they write and parse must stay in step.
 */
#include "bridge_core/federation.h"

#include <fmt/format.h>

#include <limits>

#include "bridge_wire/ids.h"
#include "host_wire/codec.h"
#include "host_wire/frame.h"

namespace bridge_core::federation {

std::string machine_label(std::string_view machine) {
  return machine == "local" ? std::string("the home machine") : std::string(machine);
}

std::string inbox_key(std::string_view from_host, std::string_view item_id) {
  return fmt::format("{}/{}", from_host, item_id);
}

std::string result_item_id(std::string_view task_id) { return fmt::format("result:{}", task_id); }

// Undoes result_item_id: "result:t1" gives "t1". A bare "result:" or another prefix gives nothing.
std::optional<std::string> task_of_result_item(std::string_view item_id) {
  constexpr std::string_view kResult = "result:";
  if (!item_id.starts_with(kResult) || item_id.size() == kResult.size()) return std::nullopt;
  return std::string(item_id.substr(kResult.size()));
}
std::string reply_item_id(std::string_view request_id) { return fmt::format("reply:{}", request_id); }

bool plausible_id(std::string_view id) { return bridge_wire::ids::is_task_id(id); }

std::string lost_in_restart(std::string_view who) {
  return fmt::format("Korvale on {} restarted; the task was lost, send it again", who);
}

// Measures the real JSON around the widest numbers and a 256-character machine name, so the answer
// does not depend on the epoch, request id or sender of the later frame.
bool fits_forward_frame(const host_wire::bridge::LayerKey& layer, const host_wire::bridge::OutboxItem& item) {
  constexpr size_t kLongestMachineName = 256;
  host_wire::HostFrame frame;
  frame.session_epoch = std::numeric_limits<uint64_t>::max();
  frame.request_id = std::numeric_limits<uint64_t>::max();
  frame.body = host_wire::body::BridgeForward{layer, std::string(kLongestMachineName, 'm'), item};
  std::string json;
  host_wire::append_frame_json(json, frame);
  return json.size() <= host_wire::codec::kFrameBound;
}

Refusal Refusal::stale(uint64_t item, uint64_t own) {
  return Refusal{Kind::Stale, fmt::format("canvas changed; resync (item revision {}, bridge revision {})", item, own),
                 item, own};
}

Refusal Refusal::no_canvas() { return Refusal{Kind::NoCanvas, "this bridge has no canvas yet; resync"}; }

host_wire::bridge::ForwardOutcome Refusal::outcome() const {
  // Refused and Invalid are final and end the item. The kinds that break out become a plain retry,
  // which the relay gives up after a while; Elsewhere adds the flag that exempts it.
  switch (kind) {
    case Kind::Refused:
    case Kind::Invalid:
      return host_wire::bridge::outcome::Rejected{text};
    case Kind::Stale:
    case Kind::NoCanvas:
    case Kind::Retry:
      break;
    case Kind::Elsewhere:
      return host_wire::bridge::outcome::Retry{text, true};
  }
  return host_wire::bridge::outcome::Retry{text};
}

}  // namespace bridge_core::federation

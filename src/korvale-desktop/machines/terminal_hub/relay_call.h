#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "host_wire/bridge.h"
#include "host_wire/relay.h"

// The relay requests a caller hands HostCalls::relay, and their answers,
// apart from the jobs that carry them.
//
//   auto answer = calls.relay(relay_call::Plan{layer, std::move(plan)});
//   if (auto got = answer.wait_for(10s); got && *got)
//     if (auto* stored = std::get_if<relay_reply::Stored>(&**got)) keep(stored->revision);
namespace korvale_desktop::machines::terminal_hub {

namespace hw = host_wire;

// One relay request of a layer's items, carried by a Relay job.
namespace relay_call {
struct Outbox {
  hw::bridge::LayerKey layer;
};
struct Plan {
  hw::bridge::LayerKey layer;
  hw::relay::RelayPlan plan;
};
struct OfferAskpass {
  hw::relay::AskpassOffer offer;
};
}  // namespace relay_call

struct RelayCall : std::variant<relay_call::Outbox, relay_call::Plan, relay_call::OfferAskpass> {
  using variant::variant;
};

namespace relay_reply {
struct Items {
  std::vector<hw::bridge::OutboxItem> items;
};
struct Done {};
struct Stored {
  std::optional<std::uint64_t> revision;
};
}  // namespace relay_reply

struct RelayReply : std::variant<relay_reply::Items, relay_reply::Done, relay_reply::Stored> {
  using variant::variant;
  // The variant's name, with its value in parentheses when it has one.
  std::string debug_text() const;
};

}  // namespace korvale_desktop::machines::terminal_hub

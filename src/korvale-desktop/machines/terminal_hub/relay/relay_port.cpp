#include "korvale-desktop/machines/terminal_hub/relay/relay_port.h"
#include "host_wire/relay.h"
#include "korvale-desktop/machines/terminal_hub/job.h"

namespace korvale_desktop::machines::terminal_hub {
namespace {

using namespace std::chrono_literals;
constexpr std::string_view kNoAnswer = "the machine did not answer";

std::string unexpected_reply(const RelayReply& reply) { return "unexpected reply " + reply.debug_text(); }

}  // namespace

Outcome<RelayReply> HubPort::call(const TerminalHub& hub, RelayCall call) {
  const auto limit = std::holds_alternative<relay_call::Outbox>(call) ? 2s : 10s;
  auto answer = hub.relay(std::move(call));
  auto reply = answer.wait_for(limit);
  if (!reply) return std::unexpected(std::string(kNoAnswer));
  return std::move(*reply);
}

Outcome<bool> HubPort::claim() const {
  auto reply = call(hub_, relay_call::Claim{layer_});
  if (!reply) return std::unexpected(std::move(reply.error()));
  const auto* claimed = std::get_if<relay_reply::Claimed>(&*reply);
  if (claimed == nullptr) return std::unexpected(unexpected_reply(*reply));
  return !claimed->grant || std::holds_alternative<host_wire::relay::grant::Granted>(*claimed->grant);
}

Outcome<std::vector<host_wire::bridge::OutboxItem>> HubPort::outbox() const {
  auto reply = call(hub_, relay_call::Outbox{layer_});
  if (!reply) return std::unexpected(std::move(reply.error()));
  auto* items = std::get_if<relay_reply::Items>(&*reply);
  if (items == nullptr) return std::unexpected(unexpected_reply(*reply));
  return std::move(items->items);
}

Outcome<host_wire::bridge::ForwardOutcome> HubPort::forward(std::string from_host,
                                                            host_wire::bridge::OutboxItem item) const {
  auto reply = call(hub_, relay_call::Forward{layer_, std::move(from_host), std::move(item)});
  if (!reply) return std::unexpected(std::move(reply.error()));
  auto* forwarded = std::get_if<relay_reply::Forwarded>(&*reply);
  if (forwarded == nullptr) return std::unexpected(unexpected_reply(*reply));
  return std::move(forwarded->outcome);
}

Outcome<void> HubPort::ack(std::string id) const {
  auto reply = call(hub_, relay_call::Ack{layer_, std::move(id)});
  if (!reply) return std::unexpected(std::move(reply.error()));
  return {};
}

Outcome<void> HubPort::reject(std::string id, std::string reason) const {
  auto reply = call(hub_, relay_call::Reject{layer_, std::move(id), std::move(reason)});
  if (!reply) return std::unexpected(std::move(reply.error()));
  return {};
}

bool HubPort::still_mine() const { return claim().value_or(false); }

}  // namespace korvale_desktop::machines::terminal_hub

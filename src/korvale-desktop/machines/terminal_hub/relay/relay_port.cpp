/*
 * Turns the hub's asynchronous relay answer into a blocking call, and the outbox read into a typed
 * list: a wait that runs out, the hub's own error and a reply of the wrong kind all reach the
 * caller as error text.
 */
#include "korvale-desktop/machines/terminal_hub/relay/relay_port.h"

namespace korvale_desktop::machines::terminal_hub {
namespace {

using namespace std::chrono_literals;
constexpr std::string_view kNoAnswer = "the machine did not answer";

std::string unexpected_reply(const RelayReply& reply) { return "unexpected reply " + reply.debug_text(); }

}  // namespace

Outcome<RelayReply> HubPort::call(const TerminalHub& hub, RelayCall call) {
  // Chosen before the call is moved into the hub, since its contents can't be relied on
  // afterwards.
  const auto limit = std::holds_alternative<relay_call::Outbox>(call) ? 2s : 10s;
  auto answer = hub.relay(std::move(call));
  auto reply = answer.wait_for(limit);
  if (!reply) return std::unexpected(std::string(kNoAnswer));
  return std::move(*reply);
}

Outcome<std::vector<host_wire::bridge::OutboxItem>> HubPort::outbox() const {
  auto reply = call(hub_, relay_call::Outbox{layer_});
  if (!reply) return std::unexpected(std::move(reply.error()));
  auto* items = std::get_if<relay_reply::Items>(&*reply);
  if (items == nullptr) return std::unexpected(unexpected_reply(*reply));
  return std::move(items->items);
}

}  // namespace korvale_desktop::machines::terminal_hub

#pragma once

#include <expected>
#include <string>
#include <vector>

#include "korvale-desktop/machines/terminal_hub/hub.h"
#include "korvale-desktop/machines/terminal_hub/relay_call.h"

// One canvas layer's outbox on the host of one hub: before its host
// answers a read of it, the host has told of every move of the checkouts it
// watches, so an attended layer's stamps read a sending machine's first.
// A read is one Relay job through the hub's worker and waits for its answer
// (2 s for the outbox, 10 s for another call).
//
//   HubPort port{layer, hub};
//   auto items = port.outbox();                 // "the machine did not answer" when it doesn't
namespace korvale_desktop::machines::terminal_hub {

class HubPort {
 public:
  HubPort(host_wire::bridge::LayerKey layer, TerminalHub hub) : layer_(std::move(layer)), hub_(std::move(hub)) {}

  // One call through the hub; the answer or why there is none.
  static Outcome<RelayReply> call(const TerminalHub& hub, RelayCall call);

  Outcome<std::vector<host_wire::bridge::OutboxItem>> outbox() const;

 private:
  host_wire::bridge::LayerKey layer_;
  TerminalHub hub_;
};

}  // namespace korvale_desktop::machines::terminal_hub

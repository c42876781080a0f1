#pragma once

#include <expected>
#include <string>
#include <vector>

#include "korvale-desktop/machines/terminal_hub/hub.h"
#include "korvale-desktop/machines/terminal_hub/job.h"

// One canvas layer's relay on the host of one hub: the relay pass moves a
// layer's cross-machine items through ports like this one. Every operation
// is one Relay job through the hub's worker and waits for its answer (2 s
// for the outbox, 10 s otherwise).
//
//   HubPort port{layer, hub};
//   auto items = port.outbox();                 // "the machine did not answer" when it doesn't
//   for (auto& item : *items) port.forward("laptop", item);
namespace korvale_desktop::machines::terminal_hub {

class HubPort {
 public:
  HubPort(host_wire::bridge::LayerKey layer, TerminalHub hub) : layer_(std::move(layer)), hub_(std::move(hub)) {}

  // One call through the hub; the answer or why there is none.
  static Outcome<RelayReply> call(const TerminalHub& hub, RelayCall call);
  // Whether this desktop holds the layer's relay lease on the host (a host
  // that grants none counts as yes).
  Outcome<bool> claim() const;

  Outcome<std::vector<host_wire::bridge::OutboxItem>> outbox() const;
  Outcome<host_wire::bridge::ForwardOutcome> forward(std::string from_host, host_wire::bridge::OutboxItem item) const;
  Outcome<void> ack(std::string id) const;
  Outcome<void> reject(std::string id, std::string reason) const;
  bool still_mine() const;

 private:
  host_wire::bridge::LayerKey layer_;
  TerminalHub hub_;
};

}  // namespace korvale_desktop::machines::terminal_hub

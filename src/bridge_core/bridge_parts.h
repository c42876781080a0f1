#pragma once

#include "bridge_core/bridge.h"
#include "bridge_core/crossing/crossing.h"
#include "bridge_core/machine_notes.h"
#include "bridge_core/peers/peers.h"
#include "bridge_core/requests/requests.h"
#include "bridge_core/tasks/task_book.h"
#include "bridge_core/tasks/task_flow.h"
#include "bridge_core/typing/typing.h"

// The bridge's parts, each given only the parts it uses, by name. They are
// made in this order, each after those it uses, and go in the reverse one.
namespace bridge_core {

struct BridgeParts {
  BridgeParts(hw::Topology topology, tasks::TaskStore store)
      : peers(std::move(topology)),
        book(std::move(store)),
        typing(peers),
        flow(peers, book, typing, notes),
        requests(peers, book, notes),
        crossing(peers, book, typing, flow, requests) {}

  Peers peers;
  TaskBook book;
  MachineNotes notes;
  Typing typing;
  TaskFlow flow;
  Requests requests;
  Crossing crossing;
};

}  // namespace bridge_core

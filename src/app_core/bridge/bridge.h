#pragma once

#include <string>
#include <vector>

#include "host_wire/bridge.h"

// A layer's topology as a host service that cannot reach other machines may
// receive it. A peer whose `host` is set lives on another machine than the
// bridge that receives the topology.
//
//   if (!client.has_capability("bridge_federation")) {
//     for (const auto& machine : app_core::bridge::foreign_machines(topology)) note(machine);
//     topology = app_core::bridge::without_foreign(std::move(topology));
//   }
namespace app_core::bridge {

// The machines the topology's peers live on: the `host` of the agents in
// order, then of the notes, each name once where it first appears. Portals
// are not looked at.
std::vector<std::string> foreign_machines(const host_wire::bridge::Topology& topology);

// The topology without the agents and notes that have a `host`, and without
// every edge that touches one of their node ids; everything else, order
// included, stays.
host_wire::bridge::Topology without_foreign(host_wire::bridge::Topology topology);

}  // namespace app_core::bridge

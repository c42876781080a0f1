/*
 * Gathers what is known of each bound machine and narrows it to what can be planned. machine_facts
 * follows the order of the bindings, and plannable takes a bindings list of its own, so facts
 * gathered earlier can be held against a newer list.
 */
#include "app_core/relay_plan.h"

#include <algorithm>

namespace app_core::relay_plan {

std::vector<MachineFacts> machine_facts(std::span<const model::HostBinding> hosts,
                                        const std::function<std::optional<KnownMachine>(std::string_view key)>& known,
                                        std::span<const std::string> relay_off) {
  std::vector<MachineFacts> out;
  for (const model::HostBinding& host : hosts) {
    std::optional<KnownMachine> machine = known(host.key);
    if (!machine) continue;
    const bool off = std::find(relay_off.begin(), relay_off.end(), host.key) != relay_off.end();
    // The last field is the inverse of being listed in `relay_off`.
    out.push_back(MachineFacts{host.key, std::move(machine->readiness), std::move(machine->target), !off});
  }
  return out;
}

std::vector<MachineFacts> plannable(std::vector<MachineFacts> facts, std::span<const model::HostBinding> hosts) {
  std::erase_if(facts, [&](const MachineFacts& f) {
    const bool bound =
        std::any_of(hosts.begin(), hosts.end(), [&](const model::HostBinding& h) { return h.key == f.key; });
    // Either reason alone drops a fact; the rest keep their order.
    return !bound || !f.target;
  });
  return facts;
}

}  // namespace app_core::relay_plan

#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "host_wire/bridge.h"
#include "korvale-desktop/machines/terminal_hub/hub_fwd.h"

// What the home bridge tells the agents whose tasks wait for a machine the
// desktop relays with but cannot reach: while this desktop holds the
// layer's relay lease the host service's relayer stands back and says
// nothing, so the desktop says it, in the words the relayer uses for its
// own links. The host keeps a note for as long as the desktop's connection
// lasts.
//
//   MachineNotes notes;
//   every heartbeat: notes.keep(home, layer, {{"far", &far_hub}}, unreached_by_the_last_pass);
namespace korvale_desktop::machines::relay_keeper {

// Why the machine's items cannot cross now, or none while its hub is
// linked. `name`: the machine as the agents read it. A hub trying again
// after a failure keeps `previous`, so that the note stands still while it
// is retried; one connecting for the first time has none.
std::optional<std::string> machine_note(const terminal_hub::TerminalHub& hub, std::string_view name,
                                        const std::optional<std::string>& previous);

class MachineNotes {
 public:
  // Sends the home host each machine's note that changed since it was
  // last sent; `unreached`: the machines a relay pass could not reach just
  // now although their hubs stand (a cut their ssh has not noticed yet).
  void keep(const terminal_hub::TerminalHub& home, const host_wire::bridge::LayerKey& layer,
            const std::map<std::string, const terminal_hub::TerminalHub*>& machines,
            const std::set<std::string>& unreached = {});

 private:
  std::map<std::string, std::optional<std::string>> sent_;
};

}  // namespace korvale_desktop::machines::relay_keeper

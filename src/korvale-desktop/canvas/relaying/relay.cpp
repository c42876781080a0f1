// The layer attended at the home host while the view is open: the host's
// relayer carries its tasks between the machines, with the machines whose
// relaying while Korvale is closed is off too, and asks this desktop for
// each crossing's git stamp. The view going without a successor gives the
// layer back; a view replaced by another hands it to the background relay.
#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "korvale-desktop/canvas/machines/canvas_machines.h"
#include "korvale-desktop/canvas/relaying/relaying.h"
#include "korvale-desktop/machines/relay_keeper/background_relay.h"
#include "korvale-desktop/machines/terminal_hub/hub.h"

namespace korvale_desktop::canvas::relaying {
namespace {

// A machine the canvas may use and has a hub for: one to relay with.
bool relays_with(const MachineSlot& slot) {
  return slot.hub && std::holds_alternative<attach::state::Allowed>(slot.state);
}

}  // namespace

Relaying::Relaying(RelayingDeps deps) : deps_(std::move(deps)) {}

Relaying::~Relaying() {
  if (attending_) deps_.home.leave(deps_.layer);
}

bool Relaying::carries() const {
  return !deps_.layer.workspace.empty() && !deps_.session.read_only && deps_.home.state().connected() &&
         !deps_.home.read_only();
}

void Relaying::attend() {
  if (!carries()) return;
  machines::relay_keeper::attend(deps_.home, deps_.layer, deps_.machines.git(), deps_.machines.machine_hubs(relays_with));
  attending_ = true;
}

std::optional<machines::relay_keeper::BackgroundRelay> Relaying::take_background_relay() {
  if (deps_.layer.workspace.empty() || deps_.session.read_only) return std::nullopt;
  auto hubs = deps_.machines.machine_hubs(relays_with);
  if (hubs.empty()) return std::nullopt;
  // The layer stays attended: the background relay keeps it so.
  attending_ = false;
  return machines::relay_keeper::BackgroundRelay{.key = deps_.layer,
                                                 .canvas = deps_.canvas_key,
                                                 .git = deps_.machines.hand_over(),
                                                 .home = deps_.home,
                                                 .hubs = std::move(hubs),
                                                 .audit = deps_.audit};
}

}  // namespace korvale_desktop::canvas::relaying

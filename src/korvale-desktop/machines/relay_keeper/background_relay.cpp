/*
 * Runs git sync on a tick and passes finished syncs to the audit, then either attends the layer at
 * the home host again or leaves it, as needed decides from the state of the links.
 */
#include "korvale-desktop/machines/relay_keeper/background_relay.h"

#include <memory>

#include "korvale-desktop/machines/relay_keeper/attended_stamps.h"

namespace korvale_desktop::machines::relay_keeper {

void attend(const terminal_hub::CanvasNews& home, const host_wire::bridge::LayerKey& layer,
            const std::optional<git::CanvasGit>& git, const std::map<std::string, terminal_hub::TerminalHub>& hubs) {
  std::shared_ptr<bridge_core::relay::Stamper> stamps;
  // The hubs are copied into the stamper, so a later change to the map reaches it only through the
  // next attend. Without git the stamper stays null.
  if (git) stamps = std::make_shared<AttendedStamps>(git->stamps(), layer, hubs);
  home.attend(layer, std::move(stamps));
}

bool BackgroundRelay::needed(Clock::time_point now) {
  // Without the home host nothing can be told of what the machines do.
  if (!home.state().connected()) return true;
  if (hubs.empty()) return false;
  bool reaching = false;
  for (const auto& [machine, hub] : hubs) {
    const auto state = hub.state();
    if (state.connected()) {
      last_linked = now;
      return true;
    }
    reaching = reaching || std::holds_alternative<terminal_hub::hub_state::Starting>(state);
  }
  // A machine still starting keeps the relay going but does not move last_linked, so the time
  // allowed without a link still counts from the last real connection.
  if (reaching) return true;
  // A last sighting ahead of now cannot be measured from: kept.
  return now < last_linked || now - last_linked < kGiveUpUnlinked;
}

bool BackgroundRelay::tick(std::uint64_t now_ms, Clock::time_point now) {
  if (git) {
    git->tick(hubs, now_ms);
    for (const auto& finished : git->take_finished()) {
      if (audit) audit(audit::Action::git_sync(canvas, finished.machine, finished.direction, finished.ok));
    }
  }
  if (!needed(now)) {
    leave();
    return false;
  }
  attend(home, key, git, hubs);
  return true;
}

}  // namespace korvale_desktop::machines::relay_keeper

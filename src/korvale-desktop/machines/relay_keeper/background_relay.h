#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "audit/action.h"
#include "host_wire/bridge.h"
#include "korvale-desktop/machines/git/canvas_git.h"
#include "korvale-desktop/machines/terminal_hub/hub.h"

// What the workbench keeps of a canvas whose view gave way to another one,
// so that its machines are still carried as for an open Korvale and its git
// sync goes on: the home host's relayer carries the layer, and this keeps
// it attended there, with the canvas's git stamps, until its machines have
// all been out of reach for two minutes (with the home host there to
// tell), its canvas leaves the sidebar, or the canvas is opened again.
//
//   relays.emplace(ref, std::move(*view->relaying().take_background_relay()));
//   every heartbeat: if (!relay.tick(now_ms)) relays.erase(ref);   // tick left the layer
namespace korvale_desktop::machines::relay_keeper {

inline constexpr std::chrono::seconds kGiveUpUnlinked{120};

struct BackgroundRelay {
  using Clock = std::chrono::steady_clock;

  host_wire::bridge::LayerKey key;
  std::string canvas;
  std::optional<git::CanvasGit> git;
  Clock::time_point last_linked = Clock::now();
  terminal_hub::CanvasNews home;
  std::map<std::string, terminal_hub::TerminalHub> hubs;
  // Where the finished git runs are recorded.
  std::function<void(audit::Action)> audit;

  // One heartbeat: git sync, then the layer attended at the home host.
  // False once it is no longer needed: the layer was left first.
  bool tick(std::uint64_t now_ms, Clock::time_point now = Clock::now());
  // Gives the layer back to the home host's ways for a closed Korvale.
  void leave() const { home.leave(key); }

 private:
  // Whether it is still needed: a machine is linked, or is being reached,
  // or was linked less than two minutes ago.
  bool needed(Clock::time_point now);
};

// The layer attended at `home`, stamped by `git` when it has one.
void attend(const terminal_hub::CanvasNews& home, const host_wire::bridge::LayerKey& layer,
            const std::optional<git::CanvasGit>& git, const std::map<std::string, terminal_hub::TerminalHub>& hubs);

}  // namespace korvale_desktop::machines::relay_keeper

#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host_wire/bridge.h"
#include "korvale-desktop/machines/terminal_hub/canvas_news_face.h"

namespace korvale_desktop::cloud::companion {
struct Shared;
}
namespace korvale_desktop::canvas {
class AgentTerminals;
class BackgroundWork;
class CanvasMachines;
class Files;
class HostCopy;
class Notes;
class CanvasNotice;
class PortalNodes;
namespace relaying {
class Relaying;
}
}  // namespace korvale_desktop::canvas

// The view's periodic work (periodic_work.cpp): the heartbeat, the redraw
// that keeps clock-dependent texts current, and the pass over what the hub
// heard. The view owns it; the window's timer and the hub's wake drive it:
//
//   timer every view.periodic().tick(now) ms: view.periodic().tick(now);
//   on every hub wake: view.periodic().refresh_terminals();
namespace korvale_desktop::canvas {

using Clock = std::chrono::steady_clock;

inline constexpr std::chrono::milliseconds kHeartbeat{500};
inline constexpr std::chrono::seconds kRedrawEvery{15};

// The jobs whose steps the periodic work runs, in its order.
struct PeriodicDeps {
  // The home hub's news of the canvas (its notes the host changed).
  const machines::terminal_hub::CanvasNews& news;
  const std::string& canvas_key;
  const host_wire::bridge::LayerKey& layer;
  AgentTerminals& agents;
  HostCopy& host_copy;
  CanvasMachines& machines;
  relaying::Relaying& relaying;
  Files& files;
  Notes& notes;
  PortalNodes& portal_nodes;
  CanvasNotice& notice;
  BackgroundWork& background;
  // The paired devices the agents' news goes to; none: no companion.
  const std::shared_ptr<cloud::companion::Shared>& companion;
  // The camera and the notes' reading lines into the document when they
  // moved since the last time.
  std::function<void()> store_view;
  // The agents' canvas intents queued on the hub, applied.
  std::function<void()> apply_intents;
  std::function<void()> redraw;
};

class PeriodicWork {
 public:
  explicit PeriodicWork(PeriodicDeps deps);
  PeriodicWork(const PeriodicWork&) = delete;
  PeriodicWork& operator=(const PeriodicWork&) = delete;

  // Runs what is due at `now` (the heartbeat every 500 ms, a redraw every
  // 15 s) and gives the time until the next thing is due.
  std::chrono::milliseconds tick(Clock::time_point now);
  // One heartbeat: the camera stored when it moved, and each job's step.
  void heartbeat(Clock::time_point now = Clock::now());
  // What the hub heard since the last pass. Run on every hub wake.
  void refresh_terminals();

 private:
  void redraw() const {
    if (deps_.redraw) deps_.redraw();
  }

  PeriodicDeps deps_;
  std::optional<Clock::time_point> next_heartbeat_;
  std::optional<Clock::time_point> next_redraw_;
  // The hub's notice about lost input as the last pass saw it.
  std::optional<std::string> input_notice_;
};

}  // namespace korvale_desktop::canvas

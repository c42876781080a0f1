#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "korvale-desktop/canvas/canvas_view.h"
#include "model/registry.h"

// The canvas documents opened without being shown after this computer's
// terminal service was replaced (resume_targets.h), one view per canvas
// key, each held only until its terminals run again or said why not: then
// what it holds is written and it goes. While held, the window's wake and
// tick give each what its launches wait for. UI thread only.
//
//   resumed.hold(CanvasView::create(std::move(opened), entry, deps));
//   on every hub wake: resumed.pass();
//   every tick: resumed.tick(now);
namespace korvale_desktop::workbench {

class ResumedCanvases {
 public:
  using Clock = std::chrono::steady_clock;

  ResumedCanvases() = default;
  ResumedCanvases(const ResumedCanvases&) = delete;
  ResumedCanvases& operator=(const ResumedCanvases&) = delete;

  // Holds the view under its canvas key; one held there before goes first
  // (drop it before its document is read again).
  void hold(std::shared_ptr<canvas::CanvasView> view);
  // Each follows its hubs' new connections, and takes what they heard of
  // it since the last pass (the launches the host confirmed and the
  // sessions agents reported go into its document; a launch held under its
  // program's cap goes once it may); one whose terminals had all started
  // before this pass goes.
  void pass();
  // The looks for agent programs that launches wait for, taken.
  void tick(Clock::time_point now);
  // Launches that waited for an account's key, which is read now.
  void sync_terminals();

  // The view of that key, if one is held, writes what it holds and goes:
  // its document is about to be read to be shown, or resumed again.
  void drop(std::string_view key);
  // Every view of the canvas (any of its layers) writes what it holds,
  // and stays.
  void flush(const model::registry::VirtualCanvas& entry);
  // The canvas left the sidebar: its views close down and go.
  void close(const model::registry::VirtualCanvas& entry);
  // The session ends: every view writes what it holds.
  void flush_all();
  // The window closes: every view goes (before the hubs stop).
  void clear() { views_.clear(); }

  bool holds(std::string_view key) const { return views_.contains(key); }
  bool empty() const { return views_.empty(); }

 private:
  // The views of the canvas's layers, base included.
  void each_of(const model::registry::VirtualCanvas& entry, const std::function<void(canvas::CanvasView&)>& act);

  std::map<std::string, std::shared_ptr<canvas::CanvasView>, std::less<>> views_;
};

}  // namespace korvale_desktop::workbench

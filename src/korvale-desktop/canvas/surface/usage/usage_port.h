// What the usage overlay at the canvas's bottom left shows, and the state of
// its panel. The surface draws the chip and the panel's frame and keeps the
// keyboard's way in and out; a usage port gives what goes in them, read
// afresh on every render, and holds the panel's state for its canvas (a new
// canvas starts with the panel closed). A surface given none draws no
// overlay (the surface's tests over a bare session).
//
// Abstract so the surface draws without the usage readers behind it (no
// test double: its tests give the real one). The real implementation is
// running_agents::UsagePanelPort.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gui/element.h"

namespace korvale_desktop::canvas::surface {

// Whether the panel is open (nothing of the panel is built while it is
// closed) and the focus handle its running-agents list tracks.
struct UsageAsk {
  bool open = false;
  gui::FocusHandle running_focus;
};

struct UsageShown {
  std::string summary;
  std::vector<gui::Element> parts;  // while open, in order
  // The part that holds the running-agents list; none while usage is still
  // being read, so that a request to scroll to it waits.
  std::optional<size_t> running_child;
};

// The panel's state: open or closed, the one-shot requests to scroll it to
// the running agents and to move the keyboard into it, whether the palette
// opened it last and whether the overlay was drawn last frame; the focus of
// the chip, the panel and its list (made at the first render); its scroll;
// the summary last drawn. UI thread only.
struct UsageState {
  enum class Focus : std::uint8_t { None, Panel, Running };
  bool open = false;
  bool show_running = false;
  Focus focus_request = Focus::None;
  bool from_palette = false;
  // Where the keys were when it opened, for when it closes.
  std::optional<gui::FocusId> return_to;
  bool shown = false;
  gui::FocusHandle chip_focus;
  gui::FocusHandle panel_focus;
  gui::FocusHandle running_focus;
  gui::ScrollHandle scroll;
  std::string said;
};

class UsagePort {
 public:
  virtual ~UsagePort() = default;
  virtual UsageShown usage(const UsageAsk& ask) = 0;
  // A word on the caps, said under their editor until the next change
  // (settings sync's, of a change made here that another computer's
  // replaced).
  virtual void say_about_caps(std::string text) = 0;
  UsageState state;
};

}  // namespace korvale_desktop::canvas::surface

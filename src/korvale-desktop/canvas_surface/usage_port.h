// What the usage overlay at the canvas's bottom left shows: the chip's
// summary and, while the panel is open, its parts. The surface keeps the
// panel's state and draws the chip and the panel's frame; the port gives
// what goes in them, read afresh on every render.
//
// Abstract so the surface runs without one in tests over a bare session
// (no overlay is drawn then). The real implementation is canvas::ViewPort.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/gui/element.h"

namespace korvale_desktop::canvas_surface {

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

class UsagePort {
 public:
  virtual ~UsagePort() = default;
  virtual UsageShown usage(const UsageAsk& ask) = 0;
};

}  // namespace korvale_desktop::canvas_surface

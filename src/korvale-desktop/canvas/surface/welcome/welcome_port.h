// What the welcome card of an empty canvas offers, and the looks at which
// agent programs the canvas's machine has (the card's "Check again", and
// the palette or context menu about to offer agents).
//
// Abstract so the surface runs without a canvas view behind it (no test
// double: without one, no card is drawn). The real implementation is
// canvas::ViewPort.
#pragma once

#include <optional>

#include "korvale-desktop/canvas/surface/welcome/welcome.h"

namespace korvale_desktop::canvas::surface {

class WelcomePort {
 public:
  virtual ~WelcomePort() = default;

  // None: no card is drawn.
  virtual std::optional<WelcomeFacts> welcome_facts() = 0;
  // Looks again, now.
  virtual void recheck_agents() = 0;
  // Looks again, no more often than the checks allow.
  virtual void look_for_agents() = 0;
};

}  // namespace korvale_desktop::canvas::surface

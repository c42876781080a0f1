// The usage overlay at the canvas's bottom left (usage_overlay.cpp): the
// chip, always drawn, and above it while open the panel with what the usage
// port gives for it; the keyboard's way in and out, Escape, and the
// palette's "Show usage" and "Running agents…". Its state is the port's
// UsageState, which the workbench keeps; a surface without a usage port
// draws neither. It reads the usage port and the document's palette; a
// press on its chip is an event the surface routes.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "korvale-desktop/canvas/surface/ports/overlay_reach.h"
#include "platform/gui/element.h"
#include "platform/gui/window.h"

namespace korvale_desktop::cloud::telemetry {
struct Telemetry;
}
namespace korvale_desktop::canvas::surface {
class DocumentPort;
class UsagePort;
}  // namespace korvale_desktop::canvas::surface

namespace korvale_desktop::canvas::surface::usage_panel {

// The chip opened or closed the panel: the layer menu, which never shows
// beside it, closes.
struct ChipPressed {};

class UsageOverlay {
 public:
  UsageOverlay(std::shared_ptr<UsagePort> port, std::shared_ptr<DocumentPort> document,
               std::shared_ptr<cloud::telemetry::Telemetry> telemetry);

  // The palette's "Show usage" and "Running agents…"; false without a
  // usage port.
  bool open(bool running, const gui::Window& window);
  // Escape: closes the panel; true when it was open.
  bool close();
  // First thing in a render: the keyboard leaves a closed panel, and goes
  // where an opening asked.
  void focus_step(gui::Window& window);
  // The chip, with the open panel above it, in a canvas area `height`
  // pixels tall (none: the window's).
  std::optional<gui::Element> view(std::optional<float> height, gui::Window& window, gui::App& app);
  // Settings sync's word on the caps, said under the panel's caps while
  // they show.
  bool caps_shown() const;
  void say_about_caps(std::string text);

  gui::FocusHandle canvas_focus;                    // where the keys go when no opening said
  surface::Reach<UsageOverlay, ChipPressed> reach;  // set by the surface that shows the overlay

 private:
  void chip_clicked(bool keyboard, gui::Window& window);

  std::shared_ptr<UsagePort> port_;
  std::shared_ptr<DocumentPort> document_;
  std::shared_ptr<cloud::telemetry::Telemetry> telemetry_;
};

}  // namespace korvale_desktop::canvas::surface::usage_panel

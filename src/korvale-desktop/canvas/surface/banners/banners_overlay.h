// The banners over the canvas: the connection banner at the head of the
// notice column (drawn from the banner the banner port chooses on every
// render) with the service restart its button asks for, whose probe runs off
// the UI thread (banners_view.cpp); and the while-you-were-away card in the
// top-left corner, agent by agent, until the user dismisses it
// (away_banner.cpp). They read the banner port, the needs-you port and the
// document's palette; their handlers get back to them through the Reach
// they are handed, and ask nothing else of the surface.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "korvale-desktop/canvas/surface/ports/needs_you_port.h"
#include "korvale-desktop/canvas/surface/ports/overlay_reach.h"
#include "platform/gui/element.h"
#include "platform/gui/window.h"

namespace korvale_desktop::canvas::surface {
class BannerPort;
class DocumentPort;
}  // namespace korvale_desktop::canvas::surface

namespace korvale_desktop::canvas::surface::banners {

// A step of the banners only needs the canvas drawn again after it.
using BannerEvent = std::monostate;

class Banners {
 public:
  explicit Banners(std::shared_ptr<BannerPort> port = nullptr, std::shared_ptr<NeedsYouPort> needs_you = nullptr,
                   std::shared_ptr<DocumentPort> document = nullptr)
      : port_(std::move(port)), needs_you_(std::move(needs_you)), document_(std::move(document)) {}

  // Asks whether to restart a machine's terminal service (none: this
  // computer), after a probe that runs off the UI thread.
  void ask_restart(const std::optional<std::string>& machine, gui::Window& window, gui::App& app);
  std::optional<gui::Element> view() const;
  void dismiss_away();
  std::optional<gui::Element> away_view();

  gui::FocusHandle restart_focus;  // the banner's restart button
  gui::Task<void> probe_task;
  std::optional<AwayRecord> away;              // what to tell the user back from an absence
  surface::Reach<Banners, BannerEvent> reach;  // set by the surface that shows the banners

 private:
  std::shared_ptr<BannerPort> port_;
  std::shared_ptr<NeedsYouPort> needs_you_;
  std::shared_ptr<DocumentPort> document_;
};

}  // namespace korvale_desktop::canvas::surface::banners

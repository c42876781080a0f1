// The welcome card over an empty canvas, centred in the canvas area
// (welcome_view.cpp): its three steps, the chips that add a shell or an
// agent in the middle of the visible canvas, and the install help of agents
// that are missing, with the install text copied last shown as copied a
// while. The rules of what it shows are welcome.h's.
#pragma once

#include <chrono>
#include <optional>
#include <utility>

#include "model/node.h"
#include "platform/gui/element.h"
#include "platform/gui/window.h"

namespace korvale_desktop::canvas::surface {
class CanvasSurface;
}

namespace korvale_desktop::canvas::surface::welcome {

class WelcomeCard {
 public:
  void add(CanvasSurface& s, model::node::AgentPreset preset, gui::Cx<CanvasSurface>& cx);
  std::optional<gui::Element> view(CanvasSurface& s, gui::Window& window, gui::Cx<CanvasSurface>& cx);

  gui::FocusHandle focus;
  bool shown = false;  // drawn last frame
  std::optional<std::pair<model::node::AgentPreset, std::chrono::steady_clock::time_point>> copied_install;
  gui::Task<void> copied_timer;  // shows it as copied no longer
};

}  // namespace korvale_desktop::canvas::surface::welcome

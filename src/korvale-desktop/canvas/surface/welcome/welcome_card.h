// The welcome card over an empty canvas, centred in the canvas area
// (welcome_view.cpp): its three steps, the chips that add a shell or an
// agent in the middle of the visible canvas, and the install help of agents
// that are missing, with the install text copied last shown as copied a
// while. The rules of what it shows are welcome.h's. The card reads the
// welcome port and the document's palette; what its chips and buttons ask
// for is an event the surface routes.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "korvale-desktop/canvas/surface/ports/overlay_reach.h"
#include "korvale-desktop/canvas/surface/ports/sheet_events.h"
#include "model/node.h"
#include "platform/gui/element.h"
#include "platform/gui/window.h"

namespace korvale_desktop::canvas::surface {
class DocumentPort;
class WelcomePort;
}  // namespace korvale_desktop::canvas::surface

namespace korvale_desktop::canvas::surface::welcome {

// A shell or an agent, added in the middle of the visible canvas.
struct AddNode {
  model::node::AgentPreset preset;
};
// A press on the card: the keys go to the canvas.
struct KeysToCanvas {};
// An install text was copied: the card draws again when it no longer says so.
struct Copied {};
using WelcomeEvent = std::variant<AddNode, OpenProject, KeysToCanvas, Copied>;

class WelcomeCard {
 public:
  WelcomeCard(std::shared_ptr<WelcomePort> port, std::shared_ptr<DocumentPort> document);

  std::optional<gui::Element> view();

  gui::FocusHandle focus;
  bool shown = false;  // drawn last frame
  std::optional<std::pair<model::node::AgentPreset, std::chrono::steady_clock::time_point>> copied_install;
  gui::Task<void> copied_timer;                     // shows it as copied no longer
  surface::Reach<WelcomeCard, WelcomeEvent> reach;  // set by the surface that shows the card

 private:
  std::shared_ptr<WelcomePort> port_;
  std::shared_ptr<DocumentPort> document_;
};

}  // namespace korvale_desktop::canvas::surface::welcome

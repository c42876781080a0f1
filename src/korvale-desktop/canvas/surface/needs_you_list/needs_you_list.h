// The needs-you list at the canvas's top right (needs_you_view.cpp): a row
// per waiting terminal with Approve and Deny where keys answer it, the
// focus rules that keep a keyboard user inside the list while rows come
// and go, and the first answerable row, which the canvas's answering keys
// name. What it shows is needs_you.h's. It reads the needs-you port and the
// document's palette; a press on a row is an event the surface routes.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "korvale-desktop/canvas/surface/ports/overlay_reach.h"
#include "model/node.h"
#include "platform/gui/element.h"
#include "platform/gui/window.h"

namespace korvale_desktop::canvas::surface {
class DocumentPort;
class NeedsYouPort;
}  // namespace korvale_desktop::canvas::surface

namespace korvale_desktop::canvas::surface::needs_you_list {

// What the list's handlers ask of the surface. An answer was typed, or the
// rows changed under the keyboard: the surface draws again.
struct Redraw {};
// A row was pressed: the camera goes to its node, and a terminal takes the
// keys.
struct FocusNode {
  model::NodeId node;
};
using NeedsYouEvent = std::variant<Redraw, FocusNode>;

class NeedsYouList {
 public:
  explicit NeedsYouList(std::shared_ptr<NeedsYouPort> port = nullptr, std::shared_ptr<DocumentPort> document = nullptr)
      : port_(std::move(port)), document_(std::move(document)) {}

  // Types the answer into the node's terminal; the keyboard stays put.
  void answer(model::NodeId node, const std::optional<std::string>& prompt, bool approve);
  // The top-right box with the list; the surface puts the minimap's probe
  // beside it.
  std::optional<gui::Block> view(gui::Window& window, gui::App& app);

  gui::FocusHandle list_focus;
  gui::FocusHandle canvas_focus;       // where the keys go when the list goes from under them
  std::vector<model::NodeId> row_ids;  // the rows shown last frame
  // The first answerable row shown last frame and its question.
  std::optional<std::pair<model::NodeId, std::string>> first_row;
  bool shown = false;
  bool refocus = false;
  surface::Reach<NeedsYouList, NeedsYouEvent> reach;  // set by the surface that shows the list

 private:
  std::shared_ptr<NeedsYouPort> port_;
  std::shared_ptr<DocumentPort> document_;
};

}  // namespace korvale_desktop::canvas::surface::needs_you_list

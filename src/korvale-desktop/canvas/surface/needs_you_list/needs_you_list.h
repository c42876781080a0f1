// The needs-you list at the canvas's top right (needs_you_view.cpp): a row
// per waiting terminal with Approve and Deny where keys answer it, the
// focus rules that keep a keyboard user inside the list while rows come
// and go, and the first answerable row, which the canvas's answering keys
// name. What it shows is needs_you.h's.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/node.h"
#include "platform/gui/element.h"
#include "platform/gui/window.h"

namespace korvale_desktop::canvas::surface {
class CanvasSurface;
}

namespace korvale_desktop::canvas::surface::needs_you_list {

class NeedsYouList {
 public:
  // Types the answer into the node's terminal; the keyboard stays put.
  void answer(CanvasSurface& s, model::NodeId node, const std::optional<std::string>& prompt, bool approve,
              gui::Window& window, gui::Cx<CanvasSurface>& cx);
  std::optional<gui::Element> view(CanvasSurface& s, gui::Window& window, gui::Cx<CanvasSurface>& cx);

  gui::FocusHandle list_focus;
  std::vector<model::NodeId> row_ids;  // the rows shown last frame
  // The first answerable row shown last frame and its question.
  std::optional<std::pair<model::NodeId, std::string>> first_row;
  bool shown = false;
  bool refocus = false;
};

}  // namespace korvale_desktop::canvas::surface::needs_you_list

// Renaming a node in place (rename.cpp): F2, a double click on a title
// bar, the menu and the palette start it; a single-line field over the node
// ends it with Enter (stored), Escape (dropped) or a press on the canvas
// (stored). A new title goes through the one command road, so the core
// checks it (an empty or blank title is refused with its notice and the old
// title stays) and undo covers it. A portal's page address is edited the
// same way over its band: a new address opens there (http, https and
// about:blank only). Labels and text blocks are their words (words.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/node.h"
#include "platform/gui/element.h"
#include "platform/gui/window.h"
#include "ui_kit/text_field.h"

namespace korvale_desktop::canvas::surface {
class CanvasSurface;
}

namespace korvale_desktop::canvas::surface::rename {

// The in-place title field: its text size and its most characters; a
// portal's address field takes what an address may be (8 KiB).
inline constexpr float kTitleFieldTextSize = 13;
inline constexpr float kAddressFieldTextSize = 12;
inline constexpr uint64_t kTitleLimit = 64;
inline constexpr uint64_t kAddressLimit = 8192;

struct Renaming {
  model::NodeId node;
  std::string title;     // what the field starts with
  uint64_t serial = 0;   // a new start: a new field
  bool address = false;  // a portal's page address instead of the title
};

class Rename {
 public:
  void start(CanvasSurface& s, model::NodeId node, gui::Cx<CanvasSurface>& cx);
  // The same from a key: the keys typed next go to the field.
  void start(CanvasSurface& s, model::NodeId node, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void start_address(CanvasSurface& s, model::NodeId node, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  // Ends the rename, storing the title with `commit`; true when the title
  // was refused (the notice says why).
  bool finish(CanvasSurface& s, bool commit, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void event(CanvasSurface& s, const ui_kit::text_field::TextFieldEvent& e, gui::Window& window,
             gui::Cx<CanvasSurface>& cx);
  std::optional<gui::Element> view(CanvasSurface& s, gui::Window& window, gui::Cx<CanvasSurface>& cx);

  std::optional<Renaming> renaming;
  std::optional<gui::Handle<ui_kit::text_field::TextField>> title_field;
  gui::Subscription subscription;
  uint64_t serial = 0;  // the start the field was made for
  uint64_t starts = 0;
};

}  // namespace korvale_desktop::canvas::surface::rename

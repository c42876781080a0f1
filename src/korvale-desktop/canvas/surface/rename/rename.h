// Renaming a node in place (rename.cpp): F2, a double click on a title
// bar, the menu and the palette start it; a single-line field over the node
// ends it with Enter (stored), Escape (dropped) or a press on the canvas
// (stored). A new title goes through the one command road, so the core
// checks it (an empty or blank title is refused with its notice and the old
// title stays) and undo covers it. A portal's page address is edited the
// same way over its band: a new address opens there (http, https and
// about:blank only). Labels and text blocks are their words (words.h).
// It reads the document and portal ports; a start and an end are events
// the surface routes, the field's own come back through its Reach.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "korvale-desktop/canvas/surface/ports/overlay_reach.h"
#include "korvale-desktop/canvas/surface/rename/edit_ended.h"
#include "model/node.h"
#include "platform/gui/element.h"
#include "platform/gui/window.h"
#include "ui_kit/text_field.h"

namespace korvale_desktop::canvas::surface {
class DocumentPort;
class PortalPort;
}  // namespace korvale_desktop::canvas::surface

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

// What a start asks of the surface: a field opens (the context menu
// closes), or a label's or text block's words are edited instead.
struct Started {};
struct WordsAsked {
  model::NodeId node;
};
using RenameStart = std::variant<Started, WordsAsked>;

class Rename {
 public:
  explicit Rename(std::shared_ptr<DocumentPort> document = nullptr, std::shared_ptr<PortalPort> portals = nullptr)
      : document_(std::move(document)), portals_(std::move(portals)) {}

  // None when the node cannot be renamed.
  std::optional<RenameStart> start(model::NodeId node);
  // The same from a key: the keys typed next go to the field.
  std::optional<RenameStart> start(model::NodeId node, gui::Window& window);
  std::optional<RenameStart> start_address(model::NodeId node, gui::Window& window);
  // Ends the rename, storing the title with `commit`; none when no rename
  // was open.
  std::optional<Ended> finish(bool commit, gui::Window& window, gui::App& app);
  std::optional<Ended> event(const ui_kit::text_field::TextFieldEvent& e, gui::Window& window, gui::App& app);
  // The field over its node, while the canvas `area` is known.
  std::optional<gui::Element> view(const std::optional<gui::Bounds>& area, gui::Window& window, gui::App& app);

  std::optional<Renaming> renaming;
  std::optional<gui::Handle<ui_kit::text_field::TextField>> title_field;
  gui::Subscription subscription;
  uint64_t serial = 0;  // the start the field was made for
  uint64_t starts = 0;
  gui::FocusHandle canvas_focus;        // where the keys go when it ends
  surface::Reach<Rename, Ended> reach;  // set by the surface that shows the field

 private:
  std::shared_ptr<DocumentPort> document_;
  std::shared_ptr<PortalPort> portals_;
};

}  // namespace korvale_desktop::canvas::surface::rename

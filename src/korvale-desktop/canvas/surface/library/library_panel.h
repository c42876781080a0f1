// The arrangement library's state on the canvas surface: the listing it
// shows, the offer to undo its last delete or rename, the name being
// edited, and the payload and look of a card being dragged onto the canvas.
// Closed (absent) when the surface is made; nothing of it is stored.
// UI thread only.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "korvale-desktop/desk/arrangements/arrangements.h"
#include "platform/gui/app.h"
#include "platform/gui/element.h"
#include "ui_kit/text_field.h"
#include "ui_tokens/palette.h"

namespace korvale_desktop::canvas::surface::library {

// The panel's width and its margin from the canvas's right edge: a drop
// landing in that column is the panel's, not the canvas's.
inline constexpr float kPanelWidth = 272;
inline constexpr float kPanelMargin = 16;

struct Deleted {
  std::string id;
  model::arrangement::Arrangement arrangement;  // as it was before
};
struct Renamed {
  std::string id;
  model::arrangement::Arrangement arrangement;  // with its previous name
  std::string new_name;                         // what the rename wrote
};
using LibraryUndo = std::variant<Deleted, Renamed>;

struct Renaming {
  std::string id;
  gui::Handle<ui_kit::text_field::TextField> field;
  gui::Subscription subscription;  // dropping the edit ends it unsaved
};

struct Library {
  desk::arrangements::Listing entries;
  std::optional<LibraryUndo> undo;
  std::optional<Renaming> renaming;
  // Said under the cards while the panel stays open (settings sync's word
  // on an arrangement changed here that another computer's replaced).
  std::optional<std::string> notice;
};

// What a dragged card carries.
struct ArrangementDrag {
  std::string id;
  std::string name;
};

// The card under the pointer while it is dragged: "Stamp “{name}”".
class DragCard {
 public:
  DragCard(gui::Cx<DragCard>&, std::string name, ui_tokens::Palette palette)
      : name(std::move(name)), palette(palette) {}
  gui::Element render(gui::Window& window, gui::Cx<DragCard>& cx);
  std::string name;
  ui_tokens::Palette palette;
};

// "1 node", "{} nodes", with " · team" for a shared one.
std::string count_text(const desk::arrangements::Entry& entry);
// The status of the undo row: "Deleted “{}”" or "Renamed “{}”".
std::string undo_text(const LibraryUndo& undo);

}  // namespace korvale_desktop::canvas::surface::library

// Arrangements on the canvas surface: the save form over the canvas
// (arrangement_form.cpp), stamping one, the palette's delete, and the
// library panel at the canvas's right edge with its cards, renames, deletes
// with undo, sharing with the organisation and drops onto the canvas
// (library_panel.cpp, library_view.cpp).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app_core/canvas/geometry.h"
#include "korvale-desktop/canvas/surface/library/library_panel.h"
#include "model/node.h"
#include "platform/gui/element.h"
#include "platform/gui/window.h"
#include "ui_kit/text_field.h"

namespace korvale_desktop::canvas::surface {
class CanvasSurface;
}

namespace korvale_desktop::canvas::surface::library {

// The save form.
struct SaveForm {
  std::vector<model::NodeId> ids;  // selected when it opened; empty: the whole canvas
  gui::FocusHandle focus;          // the card: Tab stays inside it
  gui::Handle<ui_kit::text_field::TextField> name_field;
  gui::Subscription subscription;
};

class ArrangementLibrary {
 public:
  void open_form(CanvasSurface& s, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void finish_form(CanvasSurface& s, bool save, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void stamp_at(CanvasSurface& s, const std::string& id, std::optional<app_core::Point> at, gui::Cx<CanvasSurface>& cx);
  // The palette's delete: refused for shared ones, with the text shown.
  void delete_arrangement(CanvasSurface& s, const std::string& id, gui::Cx<CanvasSurface>& cx);
  void toggle(CanvasSurface& s, gui::Cx<CanvasSurface>& cx);
  void refresh(CanvasSurface& s);
  bool shown() const { return listing.has_value(); }
  // Settings sync's word on an arrangement changed here that another
  // computer's replaced, while the panel shows.
  void say(CanvasSurface& s, std::string text, gui::Cx<CanvasSurface>& cx);
  void start_rename(CanvasSurface& s, const std::string& id, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void finish_rename(CanvasSurface& s, bool commit, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void remove(CanvasSurface& s, const std::string& id, gui::Cx<CanvasSurface>& cx);
  void undo_last(CanvasSurface& s, gui::Cx<CanvasSurface>& cx);
  void share(CanvasSurface& s, const std::string& id, bool team, gui::Cx<CanvasSurface>& cx);
  // A card dropped at a window point.
  void dropped(CanvasSurface& s, const ArrangementDrag& drag, gui::Point at, gui::Cx<CanvasSurface>& cx);
  // The arrangements' folder, from the arrangement port (none without it).
  std::optional<std::filesystem::path> folder(CanvasSurface& s);
  std::optional<gui::Element> form_view(CanvasSurface& s, gui::Cx<CanvasSurface>& cx);
  std::optional<gui::Element> view(CanvasSurface& s, gui::Window& window, gui::Cx<CanvasSurface>& cx);

  std::optional<SaveForm> save_form;
  std::optional<Library> listing;  // the panel, while open
  // The panel takes the keyboard when it opens, so that Escape reaches it
  // from inside a terminal too, and gives it back where it was on closing.
  gui::FocusHandle focus;
  bool focus_asked = false;
  std::optional<gui::FocusId> return_to;
};

}  // namespace korvale_desktop::canvas::surface::library

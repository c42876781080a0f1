// Arrangements on the canvas surface: the save form over the canvas
// (arrangement_form.cpp), stamping one, the palette's delete, and the
// library panel at the canvas's right edge with its cards, renames, deletes
// with undo, sharing with the organisation and drops onto the canvas
// (library_panel.cpp, library_view.cpp). It reads the arrangement port,
// the team and the document; what it says to the user comes back to the
// surface as a LibraryNotice through the Reach it is handed.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_core/canvas/geometry.h"
#include "korvale-desktop/canvas/surface/library/library_panel.h"
#include "korvale-desktop/canvas/surface/ports/overlay_reach.h"
#include "model/node.h"
#include "platform/gui/element.h"
#include "platform/gui/window.h"
#include "ui_kit/text_field.h"

namespace korvale_desktop::cloud::team {
class Team;
}
namespace korvale_desktop::canvas::surface {
class ArrangementPort;
class DocumentPort;
}  // namespace korvale_desktop::canvas::surface

namespace korvale_desktop::canvas::surface::library {

// The save form.
struct SaveForm {
  std::vector<model::NodeId> ids;  // selected when it opened; empty: the whole canvas
  gui::FocusHandle focus;          // the card: Tab stays inside it
  gui::Handle<ui_kit::text_field::TextField> name_field;
  gui::Subscription subscription;
};

// What a step of the library says: the surface shows it as its notice.
struct LibraryNotice {
  std::string text;
};

class ArrangementLibrary {
 public:
  explicit ArrangementLibrary(std::shared_ptr<ArrangementPort> port = nullptr,
                              std::shared_ptr<cloud::team::Team> team = nullptr,
                              std::shared_ptr<DocumentPort> document = nullptr)
      : port_(std::move(port)), team_(std::move(team)), document_(std::move(document)) {}

  void open_form(gui::Window& window, gui::App& app);
  std::optional<LibraryNotice> finish_form(bool save, gui::Window& window, gui::App& app);
  LibraryNotice stamp_at(const std::string& id, std::optional<app_core::Point> at);
  // The palette's delete: refused for shared ones, with the text shown.
  LibraryNotice delete_arrangement(const std::string& id);
  void toggle();
  void refresh();
  bool shown() const { return listing.has_value(); }
  // Settings sync's word on an arrangement changed here that another
  // computer's replaced, while the panel shows.
  void say(std::string text);
  void start_rename(const std::string& id, gui::Window& window, gui::App& app);
  std::optional<LibraryNotice> finish_rename(bool commit, gui::Window& window, gui::App& app);
  std::optional<LibraryNotice> remove(const std::string& id);
  std::optional<LibraryNotice> undo_last();
  // Shares or withdraws in the background; the answer comes back as a
  // notice through the reach, in `window`.
  std::optional<LibraryNotice> share(const std::string& id, bool team, gui::Window& window, gui::App& app);
  // A card dropped at a window point of a canvas drawn in `area`.
  std::optional<LibraryNotice> dropped(const ArrangementDrag& drag, gui::Point at, const gui::Bounds& area);
  // The arrangements' folder, from the arrangement port (none without it).
  std::optional<std::filesystem::path> folder() const;
  std::optional<gui::Element> form_view() const;
  std::optional<gui::Element> view(gui::Window& window, gui::App& app);

  std::optional<SaveForm> save_form;
  std::optional<Library> listing;  // the panel, while open
  // The panel takes the keyboard when it opens, so that Escape reaches it
  // from inside a terminal too, and gives it back where it was on closing.
  gui::FocusHandle focus;
  bool focus_asked = false;
  std::optional<gui::FocusId> return_to;
  gui::FocusHandle canvas_focus;                            // where the keys go when a form or rename ends
  surface::Reach<ArrangementLibrary, LibraryNotice> reach;  // set by the surface that shows the library

 private:
  // The name field's Enter and Escape, while the window is there, end the
  // save form (`form`) or the rename, through the reach.
  gui::Subscription finish_on_keys(const gui::Handle<ui_kit::text_field::TextField>& field, gui::Window& window,
                                   bool form) const;

  std::shared_ptr<ArrangementPort> port_;
  std::shared_ptr<cloud::team::Team> team_;
  std::shared_ptr<DocumentPort> document_;
};

}  // namespace korvale_desktop::canvas::surface::library

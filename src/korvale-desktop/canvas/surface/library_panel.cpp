// The arrangement library's operations: opening and reading it, renaming,
// deleting and undoing, sharing with the organisation in the background,
// and a card dropped on the canvas.
#include <fmt/format.h>

#include "korvale-desktop/cloud/team/team.h"
#include "korvale-desktop/canvas/surface/surface.h"
#include "platform/text/utf8.h"

namespace korvale_desktop::canvas::surface {

namespace tf = ui_kit::text_field;
namespace ma = model::arrangement;

namespace {

// Handed to the rename field as its limit. library_finish_rename checks just for an empty name, so
// the length rests on the field.
constexpr uint64_t kNameLimit = 64;
constexpr float kNameTextSize = 13;

// Returns a pointer into `lib.entries`, or null if the id is not listed. refresh_library replaces
// that list, so the pointer must not be used after it.
const desk::arrangements::Entry* entry_of(const library::Library& lib, std::string_view id) {
  for (const auto& e : lib.entries) {
    if (e.id == id) return &e;
  }
  return nullptr;
}

}  // namespace

namespace library {

// One node gives "1 node"; zero and all other counts take the plural, as in "0 nodes". A team
// entry gets " · team" added, which is how its card shows where it came from.
std::string count_text(const desk::arrangements::Entry& entry) {
  const size_t n = entry.arrangement.nodes.size();
  std::string text = n == 1 ? std::string("1 node") : fmt::format("{} nodes", n);
  if (desk::arrangements::is_team_id(entry.id)) text += " \u00b7 team";
  return text;
}

// For a rename this shows the old name, since the kept arrangement is the one from before the
// change.
std::string undo_text(const LibraryUndo& undo) {
  if (const auto* d = std::get_if<Deleted>(&undo)) return fmt::format("Deleted \u201c{}\u201d", d->arrangement.name);
  return fmt::format("Renamed \u201c{}\u201d", std::get<Renamed>(undo).arrangement.name);
}

}  // namespace library

void CanvasSurface::toggle_library(gui::Cx<CanvasSurface>& cx) {
  if (library) {
    library.reset();  // its undo offer and any rename go with it
  } else {
    // The library must exist before it is filled: refresh_library returns at once when there is
    // none.
    library.emplace();
    refresh_library();
  }
  cx.notify();
}

void CanvasSurface::say_about_caps(std::string text, gui::Cx<CanvasSurface>& cx) {
  if (ports_.usage) ports_.usage->say_about_caps(std::move(text));
  cx.notify();
}

// Text that arrives while the library is closed is dropped, not kept for the next opening.
void CanvasSurface::say_in_library(std::string text, gui::Cx<CanvasSurface>& cx) {
  if (!library) return;
  library->notice = std::move(text);
  // The listing shows the version that won.
  refresh_library();
  cx.notify();
}

// Replaces the entries alone; a notice, an undo offer and a rename in progress survive. With no
// base folder the list becomes empty.
void CanvasSurface::refresh_library() {
  if (!library) return;
  auto base = arrangement_base();
  library->entries = base ? desk::arrangements::all(*base) : desk::arrangements::Listing{};
}

void CanvasSurface::library_start_rename(const std::string& id, gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  if (!library) return;
  const desk::arrangements::Entry* e = entry_of(*library, id);
  // Team entries are refused here too, whatever the caller offered.
  if (e == nullptr || desk::arrangements::is_team_id(id)) return;
  auto field = cx.create<tf::TextField>(e->arrangement.name, kNameLimit, document_->palette(), kNameTextSize);
  field.update(cx.app(), [](tf::TextField& f, gui::Cx<tf::TextField>&) { f.with_label("Arrangement name"); });
  library::Renaming renaming{.id = id, .field = field, .subscription = {}};
  // The subscription is stored beside its field, so the two are kept and dropped together.
  renaming.subscription = gui::subscribe_in(
      cx, window, field, [](CanvasSurface& s, const tf::TextFieldEvent& e, gui::Window& w, gui::Cx<CanvasSurface>& cx) {
        if (e.kind == tf::TextFieldEvent::Submit) s.library_finish_rename(true, w, cx);
        if (e.kind == tf::TextFieldEvent::Cancel) s.library_finish_rename(false, w, cx);
      });
  library->renaming = std::move(renaming);  // an earlier edit is dropped unsaved
  window.focus(field.read(cx.app()).focus_handle);
  cx.notify();
}

void CanvasSurface::library_finish_rename(bool commit, gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  if (!library || !library->renaming) return;
  // The rename is taken out before anything else happens, so a second submit or cancel finds none
  // and returns at the guard above.
  library::Renaming renaming = std::move(*library->renaming);
  library->renaming.reset();
  window.focus(canvas_focus);
  auto base = arrangement_base();
  if (commit && base) {
    const std::string name(text::trim(renaming.field.read(cx.app()).state.text));
    std::optional<ma::Arrangement> found;
    // The arrangement is read afresh from the folder and not taken from the listing, so the new
    // name is put on what is there now, and one removed meanwhile is noticed.
    for (auto& e : desk::arrangements::read_dir_of(desk::arrangements::own_folder(*base))) {
      if (e.id == renaming.id) found = std::move(e.arrangement);
    }
    if (name.empty()) {
      notice = "An arrangement needs a name";
    } else if (!found) {
      notice = "That arrangement is gone";
    } else {
      // A copy takes the new name, which leaves `found` as the old version for the undo offer. The
      // id stays the same, so a rename does not make a second entry.
      ma::Arrangement renamed = *found;
      renamed.name = name;
      if (auto written = desk::arrangements::restore(*base, renaming.id, renamed); !written) {
        // Undo is offered only after a successful write that changed the trimmed name: "Flow"
        // submitted as " Flow " is written but offers nothing.
        notice = written.error();
      } else if (text::trim(found->name) != name) {
        library->undo = library::Renamed{renaming.id, std::move(*found), name};
      }
    }
  }
  refresh_library();
  cx.notify();
}

void CanvasSurface::library_delete(const std::string& id, gui::Cx<CanvasSurface>& cx) {
  if (!library) return;
  const desk::arrangements::Entry* e = entry_of(*library, id);
  auto base = arrangement_base();
  if (e == nullptr || !base) return;
  // Copied before the delete, because this is what undo writes back. If the delete fails the copy
  // is dropped and an earlier undo offer stays; if it succeeds that earlier offer is replaced, as
  // one step is kept.
  library::Deleted kept{e->id, e->arrangement};
  if (auto deleted = desk::arrangements::delete_arrangement(*base, id); !deleted) {
    notice = deleted.error();
  } else {
    library->undo = std::move(kept);
  }
  refresh_library();
  cx.notify();
}

void CanvasSurface::library_undo(gui::Cx<CanvasSurface>& cx) {
  if (!library || !library->undo) return;
  // The offer is used up before the write, so an undo that fails is reported and not offered
  // again.
  library::LibraryUndo undo = std::move(*library->undo);
  library->undo.reset();
  auto base = arrangement_base();
  if (base) {
    // Only over what the undone step left: a file saved since stays.
    std::expected<void, std::string> written;
    if (auto* d = std::get_if<library::Deleted>(&undo)) {
      // The missing last argument says that no file is expected under this id.
      written = desk::arrangements::put_back(*base, d->id, d->arrangement, std::nullopt);
    } else {
      auto& r = std::get<library::Renamed>(undo);
      // Rebuilds what the rename left on disk. After "A" became "B", the expected file is the old
      // arrangement named "B", and the one put back is named "A".
      ma::Arrangement left = r.arrangement;
      left.name = r.new_name;
      written = desk::arrangements::put_back(*base, r.id, r.arrangement, left);
    }
    if (!written) notice = written.error();
  }
  refresh_library();
  cx.notify();
}

void CanvasSurface::library_share(const std::string& id, bool team, gui::Cx<CanvasSurface>& cx) {
  std::string key;
  std::string body;
  // `team` says which way to go: false shares one of the user's own entries, true withdraws a team
  // entry. The two mixed cases return without doing anything. Sharing takes its key from the
  // cleaned arrangement's name, withdrawing from the id without its team prefix.
  if (!desk::arrangements::is_team_id(id) && !team) {
    if (!library) return;
    const desk::arrangements::Entry* e = entry_of(*library, id);
    if (e == nullptr) return;
    // What leaves this computer is what members would read: no local
    // paths, hosts, accounts or launch extras.
    ma::Arrangement shared = e->arrangement;
    desk::arrangements::clean_for_team(shared);
    key = fmt::format("arrangement:{}", desk::arrangements::shared_slug(shared.name));
    body = ma::write_compact(shared);
  } else if (desk::arrangements::is_team_id(id) && team) {
    key = fmt::format("arrangement:{}", id.substr(desk::arrangements::kTeamPrefix.size()));
  } else {
    return;
  }
  if (!ports_.team) return;
  notice = "Working\u2026";
  // An empty body marks a withdrawal. It has to be read here, since the body is moved into the
  // background task just below.
  const bool withdraw = body.empty();
  // The task owns all it uses and the surface is held weakly, so waiting for the answer does not
  // keep a closed canvas alive.
  cx.spawn_background(
        [org = ports_.team, key = std::move(key), body = std::move(body)] { return org->share(key, body); })
      .then(cx.weak(),
            [withdraw](CanvasSurface& s, std::expected<void, std::string> shared, auto& cx) {
              if (!shared) {
                s.notice = shared.error();
              } else {
                s.notice = withdraw ? "No longer shared: members lose it within a minute."
                                    : "Shared: each member gets it within a minute.";
              }
              s.refresh_library();
              cx.notify();
            })
      .detach();
  cx.notify();
}

void CanvasSurface::arrangement_dropped(const library::ArrangementDrag& drag, gui::Point at,
                                        gui::Cx<CanvasSurface>& cx) {
  if (!area) return;
  // The panel's column takes its own drops.
  if (library && at.x > area->right() - (library::kPanelWidth + library::kPanelMargin)) return;
  const auto& c = document_->controller();
  // A zoom of zero or less is treated as 1, which keeps the division below valid.
  const float zoom = c.camera.zoom > 0 ? c.camera.zoom : 1;
  // Turns the window point into a canvas point. With the camera at x 100, the area's left edge at
  // 50 and zoom 2, a drop at x 250 lands on 100 + 200 / 2 = 200.
  const app_core::Point point{c.camera.x + (at.x - area->left()) / zoom, c.camera.y + (at.y - area->top()) / zoom};
  stamp_arrangement_at(drag.id, point, cx);
}

}  // namespace korvale_desktop::canvas::surface

// The arrangement library's operations: opening and reading it, renaming,
// deleting and undoing, sharing with the organisation in the background,
// and a card dropped on the canvas.
#include <fmt/format.h>

#include "korvale-desktop/canvas/surface/library/arrangement_library.h"
#include "korvale-desktop/canvas/surface/surface.h"
#include "korvale-desktop/cloud/team/team.h"
#include "platform/text/utf8.h"

namespace korvale_desktop::canvas::surface::library {

namespace tf = ui_kit::text_field;
namespace ma = model::arrangement;

namespace {

constexpr uint64_t kNameLimit = 64;
constexpr float kNameTextSize = 13;

const desk::arrangements::Entry* entry_of(const library::Library& lib, std::string_view id) {
  for (const auto& e : lib.entries) {
    if (e.id == id) return &e;
  }
  return nullptr;
}

}  // namespace

std::string count_text(const desk::arrangements::Entry& entry) {
  const size_t n = entry.arrangement.nodes.size();
  std::string text = n == 1 ? std::string("1 node") : fmt::format("{} nodes", n);
  if (desk::arrangements::is_team_id(entry.id)) text += " \u00b7 team";
  return text;
}

std::string undo_text(const LibraryUndo& undo) {
  if (const auto* d = std::get_if<Deleted>(&undo)) return fmt::format("Deleted \u201c{}\u201d", d->arrangement.name);
  return fmt::format("Renamed \u201c{}\u201d", std::get<Renamed>(undo).arrangement.name);
}

void ArrangementLibrary::toggle(CanvasSurface& s, gui::Cx<CanvasSurface>& cx) {
  if (listing) {
    listing.reset();  // its undo offer and any rename go with it
    focus_asked = false;
  } else {
    listing.emplace();
    focus_asked = true;
    refresh(s);
  }
  cx.notify();
}

void ArrangementLibrary::say(CanvasSurface& s, std::string text, gui::Cx<CanvasSurface>& cx) {
  if (!listing) return;
  listing->notice = std::move(text);
  // The listing shows the version that won.
  refresh(s);
  cx.notify();
}

void ArrangementLibrary::refresh(CanvasSurface& s) {
  if (!listing) return;
  auto base = folder(s);
  listing->entries = base ? desk::arrangements::all(*base) : desk::arrangements::Listing{};
}

void ArrangementLibrary::start_rename(CanvasSurface& s, const std::string& id, gui::Window& window,
                                      gui::Cx<CanvasSurface>& cx) {
  if (!listing) return;
  const desk::arrangements::Entry* e = entry_of(*listing, id);
  if (e == nullptr || desk::arrangements::is_team_id(id)) return;
  auto field = cx.create<tf::TextField>(e->arrangement.name, kNameLimit, s.document()->palette(), kNameTextSize);
  field.update(cx.app(), [](tf::TextField& f, gui::Cx<tf::TextField>&) { f.with_label("Arrangement name"); });
  library::Renaming renaming{.id = id, .field = field, .subscription = {}};
  renaming.subscription = gui::subscribe_in(
      cx, window, field, [](CanvasSurface& s, const tf::TextFieldEvent& e, gui::Window& w, gui::Cx<CanvasSurface>& cx) {
        if (e.kind == tf::TextFieldEvent::Submit) s.library().finish_rename(s, true, w, cx);
        if (e.kind == tf::TextFieldEvent::Cancel) s.library().finish_rename(s, false, w, cx);
      });
  listing->renaming = std::move(renaming);  // an earlier edit is dropped unsaved
  window.focus(field.read(cx.app()).focus_handle);
  cx.notify();
}

void ArrangementLibrary::finish_rename(CanvasSurface& s, bool commit, gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  if (!listing || !listing->renaming) return;
  library::Renaming renaming = std::move(*listing->renaming);
  listing->renaming.reset();
  window.focus(s.canvas_focus);
  auto base = folder(s);
  if (commit && base) {
    const std::string name(text::trim(renaming.field.read(cx.app()).state.text));
    std::optional<ma::Arrangement> found;
    for (auto& e : desk::arrangements::read_dir_of(desk::arrangements::own_folder(*base))) {
      if (e.id == renaming.id) found = std::move(e.arrangement);
    }
    if (name.empty()) {
      s.notice = "An arrangement needs a name";
    } else if (!found) {
      s.notice = "That arrangement is gone";
    } else {
      ma::Arrangement renamed = *found;
      renamed.name = name;
      if (auto written = desk::arrangements::restore(*base, renaming.id, renamed); !written) {
        s.notice = written.error().text();
      } else if (text::trim(found->name) != name) {
        listing->undo = library::Renamed{renaming.id, std::move(*found), name};
      }
    }
  }
  refresh(s);
  cx.notify();
}

void ArrangementLibrary::remove(CanvasSurface& s, const std::string& id, gui::Cx<CanvasSurface>& cx) {
  if (!listing) return;
  const desk::arrangements::Entry* e = entry_of(*listing, id);
  auto base = folder(s);
  if (e == nullptr || !base) return;
  library::Deleted kept{e->id, e->arrangement};
  if (auto deleted = desk::arrangements::delete_arrangement(*base, id); !deleted) {
    s.notice = deleted.error().text();
  } else {
    listing->undo = std::move(kept);
  }
  refresh(s);
  cx.notify();
}

void ArrangementLibrary::undo_last(CanvasSurface& s, gui::Cx<CanvasSurface>& cx) {
  if (!listing || !listing->undo) return;
  library::LibraryUndo undo = std::move(*listing->undo);
  listing->undo.reset();
  auto base = folder(s);
  if (base) {
    // Only over what the undone step left: a file saved since stays.
    std::expected<void, desk::arrangements::ArrangementError> written;
    if (auto* d = std::get_if<library::Deleted>(&undo)) {
      written = desk::arrangements::put_back(*base, d->id, d->arrangement, std::nullopt);
    } else {
      auto& r = std::get<library::Renamed>(undo);
      ma::Arrangement left = r.arrangement;
      left.name = r.new_name;
      written = desk::arrangements::put_back(*base, r.id, r.arrangement, left);
    }
    if (!written) s.notice = written.error().text();
  }
  refresh(s);
  cx.notify();
}

void ArrangementLibrary::share(CanvasSurface& s, const std::string& id, bool team, gui::Cx<CanvasSurface>& cx) {
  std::string key;
  std::string body;
  if (!desk::arrangements::is_team_id(id) && !team) {
    if (!listing) return;
    const desk::arrangements::Entry* e = entry_of(*listing, id);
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
  if (!s.ports().team) return;
  s.notice = "Working\u2026";
  const bool withdraw = body.empty();
  cx.spawn_background(
        [org = s.ports().team, key = std::move(key), body = std::move(body)] { return org->share(key, body); })
      .then(cx.weak(),
            [withdraw](CanvasSurface& s, std::expected<void, std::string> shared, auto& cx) {
              if (!shared) {
                s.notice = shared.error();
              } else {
                s.notice = withdraw ? "No longer shared: members lose it within a minute."
                                    : "Shared: each member gets it within a minute.";
              }
              s.library().refresh(s);
              cx.notify();
            })
      .detach();
  cx.notify();
}

void ArrangementLibrary::dropped(CanvasSurface& s, const library::ArrangementDrag& drag, gui::Point at,
                                 gui::Cx<CanvasSurface>& cx) {
  if (!s.area) return;
  // The panel's column takes its own drops.
  if (listing && at.x > s.area->right() - (library::kPanelWidth + library::kPanelMargin)) return;
  const auto& c = s.document()->controller();
  const float zoom = c.camera.zoom > 0 ? c.camera.zoom : 1;
  const app_core::Point point{c.camera.x + (at.x - s.area->left()) / zoom, c.camera.y + (at.y - s.area->top()) / zoom};
  stamp_at(s, drag.id, point, cx);
}

std::optional<std::filesystem::path> ArrangementLibrary::folder(CanvasSurface& s) {
  return s.ports().arrangements ? s.ports().arrangements->arrangement_base() : std::nullopt;
}

}  // namespace korvale_desktop::canvas::surface::library

// The arrangement library's operations: opening and reading it, renaming,
// deleting and undoing, sharing with the organisation in the background,
// and a card dropped on the canvas.
#include <fmt/format.h>

#include "korvale-desktop/canvas/surface/library/arrangement_library.h"
#include "korvale-desktop/canvas/surface/ports/arrangement_port.h"
#include "korvale-desktop/canvas/surface/ports/document_port.h"
#include "korvale-desktop/cloud/team/team.h"
#include "platform/text/utf8.h"

namespace korvale_desktop::canvas::surface::library {

namespace tf = ui_kit::text_field;
namespace ma = model::arrangement;

namespace {

constexpr uint64_t kNameLimit = 64;
constexpr float kNameTextSize = 13;

// The pointer leads into the listing's entries and dies when refresh() replaces them, so callers
// copy what they need before that. An unknown id gives null.
const desk::arrangements::Entry* entry_of(const library::Library& lib, std::string_view id) {
  for (const auto& e : lib.entries) {
    if (e.id == id) return &e;
  }
  return nullptr;
}

}  // namespace

// Only exactly one node gets the singular: an empty arrangement reads "0 nodes", and a shared one
// with three nodes reads "3 nodes · team".
std::string count_text(const desk::arrangements::Entry& entry) {
  const size_t n = entry.arrangement.nodes.size();
  std::string text = n == 1 ? std::string("1 node") : fmt::format("{} nodes", n);
  if (desk::arrangements::is_team_id(entry.id)) text += " \u00b7 team";
  return text;
}

// Names the arrangement as it was before the step, so renaming "Review pair" to "Pair" still says
// "Review pair". A third kind of undo would need its own branch, because std::get throws when the
// variant holds something else.
std::string undo_text(const LibraryUndo& undo) {
  if (const auto* d = std::get_if<Deleted>(&undo)) return fmt::format("Deleted \u201c{}\u201d", d->arrangement.name);
  return fmt::format("Renamed \u201c{}\u201d", std::get<Renamed>(undo).arrangement.name);
}

// Subscribes to the field's events by id and type. The handler outlives this call, so it captures
// copies and a raw window pointer with a liveness token, and reaches the library through the reach
// instead of `this`.
gui::Subscription ArrangementLibrary::finish_on_keys(const gui::Handle<tf::TextField>& field, gui::Window& window,
                                                     bool form) const {
  return window.app().subscribe_raw(
      field.id(), typeid(tf::TextFieldEvent),
      [reach = reach, form, win = &window, alive = window.liveness()](const void* event, gui::App& app) {
        // The raw window pointer may be used only while the token has not expired, so this test
        // comes before everything else.
        if (alive.expired() || !reach) return;
        // The event arrives untyped; the cast holds because the subscription above names the same
        // type in its typeid.
        const auto& e = *static_cast<const tf::TextFieldEvent*>(event);
        // Other events of the field leave the edit open. Submit commits and Cancel discards.
        if (e.kind != tf::TextFieldEvent::Submit && e.kind != tf::TextFieldEvent::Cancel) return;
        const bool commit = e.kind == tf::TextFieldEvent::Submit;
        reach(
            [&](ArrangementLibrary& l) {
              return form ? l.finish_form(commit, *win, app) : l.finish_rename(commit, *win, app);
            },
            *win, app);
      });
}

void ArrangementLibrary::toggle() {
  if (listing) {
    listing.reset();  // its undo offer and any rename go with it
    focus_asked = false;
  } else {
    // The presence of the listing is the open state, and refresh() returns early without one, so
    // an empty listing has to exist before the folder is read.
    listing.emplace();
    focus_asked = true;
    refresh();
  }
}

// The text lives in the listing, so it is dropped while the panel is closed and disappears when
// the panel closes.
void ArrangementLibrary::say(std::string text) {
  if (!listing) return;
  listing->notice = std::move(text);
  // The listing shows the version that won.
  refresh();
}

// Replaces only the entries: the undo offer, a rename under way and the notice survive. Without a
// folder the list becomes empty.
void ArrangementLibrary::refresh() {
  if (!listing) return;
  auto base = folder();
  listing->entries = base ? desk::arrangements::all(*base) : desk::arrangements::Listing{};
}

void ArrangementLibrary::start_rename(const std::string& id, gui::Window& window, gui::App& app) {
  if (!listing) return;
  const desk::arrangements::Entry* e = entry_of(*listing, id);
  // An id that has left the listing and a shared copy are both ignored without a notice.
  if (e == nullptr || desk::arrangements::is_team_id(id)) return;
  auto field = app.create<tf::TextField>(e->arrangement.name, kNameLimit, document_->palette(), kNameTextSize);
  field.update(app, [](tf::TextField& f, gui::Cx<tf::TextField>&) { f.with_label("Arrangement name"); });
  library::Renaming renaming{.id = id, .field = field, .subscription = {}};
  renaming.subscription = finish_on_keys(field, window, false);
  listing->renaming = std::move(renaming);  // an earlier edit is dropped unsaved
  window.focus(field.read(app).focus_handle);
}

// Ends the rename in either case, but writes only on commit and with a folder. The file keeps its
// id; only the name inside it changes.
std::optional<LibraryNotice> ArrangementLibrary::finish_rename(bool commit, gui::Window& window, gui::App& app) {
  if (!listing || !listing->renaming) return std::nullopt;
  // Held locally so that the field can still be read after the listing's rename is cleared.
  library::Renaming renaming = std::move(*listing->renaming);
  listing->renaming.reset();
  window.focus(canvas_focus);
  std::optional<LibraryNotice> said;
  auto base = folder();
  if (commit && base) {
    // Trimmed before the test for emptiness, so a name of blanks counts as none, and "  Pair  " is
    // stored as "Pair".
    const std::string name(text::trim(renaming.field.read(app).state.text));
    std::optional<ma::Arrangement> found;
    // Reads the folder again instead of taking the listing's entry, so that changes written to the
    // file since the last refresh are carried over and not replaced by older content.
    for (auto& e : desk::arrangements::read_dir_of(desk::arrangements::own_folder(*base))) {
      if (e.id == renaming.id) found = std::move(e.arrangement);
    }
    if (name.empty()) {
      said = LibraryNotice{"An arrangement needs a name"};
    } else if (!found) {
      said = LibraryNotice{"That arrangement is gone"};
    } else {
      // A copy, because `found` with its previous name is still needed for the undo offer.
      ma::Arrangement renamed = *found;
      renamed.name = name;
      if (auto written = desk::arrangements::restore(*base, renaming.id, renamed); !written) {
        said = LibraryNotice{written.error().text()};
      } else if (text::trim(found->name) != name) {
        // Only a changed name earns an offer. Entering the same name again writes the file but
        // leaves an earlier offer in place.
        listing->undo = library::Renamed{renaming.id, std::move(*found), name};
      }
    }
  }
  refresh();
  return said;
}

std::optional<LibraryNotice> ArrangementLibrary::remove(const std::string& id) {
  if (!listing) return std::nullopt;
  const desk::arrangements::Entry* e = entry_of(*listing, id);
  auto base = folder();
  if (e == nullptr || !base) return std::nullopt;
  std::optional<LibraryNotice> said;
  // Copied before refresh() replaces the entries that `e` points into. It becomes the undo offer
  // only if the delete succeeds; a failed delete leaves the earlier offer standing.
  library::Deleted kept{e->id, e->arrangement};
  if (auto deleted = desk::arrangements::delete_arrangement(*base, id); !deleted) {
    said = LibraryNotice{deleted.error().text()};
  } else {
    listing->undo = std::move(kept);
  }
  refresh();
  return said;
}

std::optional<LibraryNotice> ArrangementLibrary::undo_last() {
  if (!listing || !listing->undo) return std::nullopt;
  library::LibraryUndo undo = std::move(*listing->undo);
  // The offer is spent before the outcome is known, so an undo that fails cannot be tried a second
  // time.
  listing->undo.reset();
  std::optional<LibraryNotice> said;
  auto base = folder();
  if (base) {
    // Only over what the undone step left: a file saved since stays.
    std::expected<void, desk::arrangements::ArrangementError> written;
    if (auto* d = std::get_if<library::Deleted>(&undo)) {
      // A delete leaves no file behind, which the nullopt states as the expected condition.
      written = desk::arrangements::put_back(*base, d->id, d->arrangement, std::nullopt);
    } else {
      auto& r = std::get<library::Renamed>(undo);
      // Rebuilds what the rename wrote, the previous content under the new name, for put_back to
      // hold against the file. If "Review pair" became "Pair", `left` is named "Pair" and
      // r.arrangement "Review pair".
      ma::Arrangement left = r.arrangement;
      left.name = r.new_name;
      written = desk::arrangements::put_back(*base, r.id, r.arrangement, left);
    }
    if (!written) said = LibraryNotice{written.error().text()};
  }
  refresh();
  return said;
}

std::optional<LibraryNotice> ArrangementLibrary::share(const std::string& id, bool team, gui::Window& window,
                                                       gui::App& app) {
  std::string key;
  std::string body;
  // `team` tells what the card is, not what is wanted: an own id with false is shared, a shared id
  // with true is withdrawn. The two mixed cases return without doing anything.
  if (!desk::arrangements::is_team_id(id) && !team) {
    if (!listing) return std::nullopt;
    const desk::arrangements::Entry* e = entry_of(*listing, id);
    if (e == nullptr) return std::nullopt;
    // What leaves this computer is what members would read: no local
    // paths, hosts, accounts or launch extras.
    ma::Arrangement shared = e->arrangement;
    // Cleans a copy, so the file on this computer keeps its details. It has to run before the key
    // and the body are made from that copy.
    desk::arrangements::clean_for_team(shared);
    key = fmt::format("arrangement:{}", desk::arrangements::shared_slug(shared.name));
    body = ma::write_compact(shared);
  } else if (desk::arrangements::is_team_id(id) && team) {
    // Withdrawing needs only the key, so the body stays empty: "team:trio" gives
    // "arrangement:trio".
    key = fmt::format("arrangement:{}", id.substr(desk::arrangements::kTeamPrefix.size()));
  } else {
    return std::nullopt;
  }
  if (!team_) return std::nullopt;
  // Has to be read here, because the body is moved into the background task on the next statement.
  const bool withdraw = body.empty();
  // The task owns its strings and a share of the team object, so it does not depend on this
  // library while it runs. The answer returns through the reach.
  app.spawn_background([org = team_, key = std::move(key), body = std::move(body)] { return org->share(key, body); })
      .then(ReachBack<ArrangementLibrary, LibraryNotice>{reach, &window},
            [withdraw](ArrangementLibrary& l, std::expected<void, std::string> shared,
                       std::optional<LibraryNotice>& said) {
              if (!shared) {
                said = LibraryNotice{shared.error()};
              } else {
                said = LibraryNotice{withdraw ? "No longer shared: members lose it within a minute."
                                              : "Shared: each member gets it within a minute."};
              }
              l.refresh();
            })
      .detach();
  // Said at once; the outcome follows as a second notice from the continuation above.
  return LibraryNotice{"Working\u2026"};
}

// With the canvas's right edge at 1000 and the panel open, the column begins at 1000 - 288 = 712,
// and a drop beyond that stamps nothing. With the panel closed the whole width takes drops.
std::optional<LibraryNotice> ArrangementLibrary::dropped(const library::ArrangementDrag& drag, gui::Point at,
                                                         const gui::Bounds& area) {
  // The panel's column takes its own drops.
  if (listing && at.x > area.right() - (library::kPanelWidth + library::kPanelMargin)) return std::nullopt;
  const auto& c = document_->controller();
  // A zoom of zero or less would break the division below, so it counts as 1.
  const float zoom = c.camera.zoom > 0 ? c.camera.zoom : 1;
  // Takes the window point relative to the area, scales it back and adds the camera. With camera x
  // 100, zoom 2 and the area's left edge at 0, a drop at x 600 lands at 100 + 300 = 400.
  const app_core::Point point{c.camera.x + (at.x - area.left()) / zoom, c.camera.y + (at.y - area.top()) / zoom};
  return stamp_at(drag.id, point);
}

std::optional<std::filesystem::path> ArrangementLibrary::folder() const {
  return port_ ? port_->arrangement_base() : std::nullopt;
}

}  // namespace korvale_desktop::canvas::surface::library

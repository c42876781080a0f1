// What the team sheet draws: the intro, then "Loading…", the invitations
// and "Start an organisation", or the organisation's header, its sections
// and what it shares; then the notices and "Close".
#include <utility>
#include <fmt/format.h>

#include "korvale-desktop/crew/roles/library.h"
#include "korvale-desktop/cloud/team/sheet/team_sheet_view.h"
#include "ui_kit/button.h"
#include "ui_kit/color.h"
#include "ui_kit/modal.h"
#include "ui_kit/primitives.h"
#include "ui_kit/sheet_parts.h"

namespace korvale_desktop::cloud::team {
namespace {

using entitlement::org::OrgRole;
constexpr std::string_view kSheetId = "team-sheet";
constexpr float kSmall = 12;

constexpr std::string_view kIntro =
    "An organisation shares a policy that every member's app enforces, and roles and arrangements. Shared roles and "
    "arrangements are readable by the Korvale service; your own settings stay end-to-end encrypted.";

std::string plural(std::uint64_t n) { return n == 1 ? "" : "s"; }

// Only the number leaves with_library(), so no reference into the library outlives the call.
std::size_t team_role_count(crew::roles::Roles* roles) {
  std::size_t count = 0;  // 0 without a library
  if (roles) roles->with_library([&](const crew::roles::Library& library) { count = library.team.size(); });
  return count;
}

}  // namespace

// Fits a plain action to the click signature, leaving out the event and the window. The listener
// passes the sheet in at click time, so handlers need not capture the sheet or this View, which
// lives for one render.
gui::ClickHandler TeamSheet::View::on(std::function<void(TeamSheet&, Cx&)> fn) const {
  return cx.listener([fn = std::move(fn)](TeamSheet& t, const gui::ClickEvent&, gui::Window&, Cx& c) { fn(t, c); });
}

// Ids are numbered in drawing order from a count kept in the View, so two lines with the same text
// still differ. A line that comes or goes shifts the ids of those after it.
gui::Element TeamSheet::View::line(const std::string& text, bool emphasised) {
  return ui_kit::primitives::text_line(fmt::format("team-text-{}", lines++), text, kSmall,
                                       emphasised ? s.palette_.text : s.palette_.text_muted);
}

// Both ids are made from the title, so titles must differ within the sheet: "Policy" gives
// team-heading-Policy and team-section-Policy.
gui::Element TeamSheet::View::heading(std::string_view title) const {
  gui::Block b;
  b.id(fmt::format("team-heading-{}", title))
      .flex_none()
      .child(ui_kit::primitives::section_heading::SectionHeading{
          .id = fmt::format("team-section-{}", title), .title = std::string(title), .palette = s.palette_}
                 .render());
  return b;
}

gui::Element TeamSheet::View::field(const gui::Handle<ui_kit::text_field::TextField>& f) const {
  return ui_kit::primitives::text_field_frame(s.palette_, s.palette_.border, gui::view(f));
}

gui::Block TeamSheet::View::row() const {
  gui::Block r;
  r.row().flex_none().items_center().gap(8);
  return r;
}

gui::Block TeamSheet::View::field_row(const gui::Handle<ui_kit::text_field::TextField>& f) const {
  gui::Block r = row();
  // A column, so that the field's frame spans the box rather than shrinking
  // to its empty text.
  gui::Block box;
  box.flex_1().column().child(field(f));
  r.child(std::move(box));
  return r;
}

gui::Block TeamSheet::View::buttons_row() const {
  gui::Block r = row();
  r.justify_end();
  return r;
}

gui::Block TeamSheet::View::listing(const std::string& text, bool emphasised) {
  gui::Block r = row();
  gui::Block cell;
  // The zero minimum width lets the cell shrink below the width of its text, so a long address is
  // cut off and doesn't push the buttons out of the row.
  cell.flex_1().min_width(gui::Length::px(0)).truncate().child(line(text, emphasised));
  r.child(std::move(cell));
  return r;
}

gui::Element TeamSheet::View::button(std::string id, std::string label, std::function<void(TeamSheet&, Cx&)> fn,
                                     std::optional<ui_tokens::ControlVariant> variant) const {
  auto b = ui_kit::primitives::button::button(std::move(id), std::move(label), s.palette_).on_click(on(std::move(fn)));
  if (variant) b = std::move(b).variant(*variant);
  return b;
}

// Adds a row and, when the last failure names the same place, its error right beneath. The place
// given here has to equal the one the row's action reports, character for character, or the error
// shows only in the message line.
void TeamSheet::View::add(Items& body, gui::Block row, std::string_view place) {
  body.child(std::move(row));
  if (!s.failure_ || s.failure_->place != place) return;
  // Read after the row went in and before the error does, so it is the error's own index: with
  // four items ahead of the row, the row is item 4 and the error item 5.
  failure_index = body.list.size();
  gui::Block b;
  b.id("team-failure")
      .role(gui::Role::Status, s.failure_->text)
      .flex_none()
      .text_size(kSmall)
      .text_color(ui_kit::color(s.palette_.danger_subtle_on))
      .child(s.failure_->text);
  body.child(std::move(b));
}

gui::Element TeamSheet::render(gui::Window& window, Cx& cx) {
  // Tested before the focus flag is consumed, so a sheet that isn't drawn keeps its pending focus
  // until there is something to focus.
  if (sheet_.state == ui_kit::motion::SheetState::Gone) return gui::block();
  if (std::exchange(focus_pending_, false)) window.focus(focus_);
  View v{*this, cx};
  // Held in a local for the whole drawing because the section methods take references into it. It
  // ends with this call, which is why click handlers copy the ids and names they need.
  const team::Status status = team_->status();
  Items body;
  body.child(v.line(std::string(kIntro)));
  if (!team_->available()) {
    // A missing organisation counts as an answer only once checked is set. Until then "Loading…"
    // keeps the start form away from someone who may already belong to one.
    if (!status.org && !status.checked) {
      body.child(v.line("Loading…"));
    } else if (!status.org) {
      for (const auto& invitation : status.invitations) {
        const std::string text =
            invitation.directory
                ? fmt::format("{}'s directory lists you: join as a member.", invitation.org)
                : fmt::format("{} invited you as {}.", invitation.org, entitlement::org::role_name(invitation.role));
        gui::Block r = v.listing(text, true);
        const std::string id = invitation.org_id;
        r.child(v.button("team-decline-" + id, "Decline", [id](TeamSheet& t, Cx& c) {
          t.run("invitation:" + id, "Invitation declined.", [team = t.team(), id] {
            return team->act([&](const account::Client& cl, std::string_view se) { return cl.decline_invitation(se, id); });
          }, c);
        }));
        r.child(v.button("team-join-" + id, "Join", [id](TeamSheet& t, Cx& c) {
          t.run("invitation:" + id, "You joined.",
                view_job(t.team(), [id](const account::Client& cl, std::string_view se) { return cl.accept_invitation(se, id); }),
                c);
        }, ui_tokens::ControlVariant::Primary));
        v.add(body, std::move(r), "invitation:" + id);
      }
      body.child(v.heading("Start an organisation"));
      gui::Block r = v.field_row(org_name_field_);
      r.child(v.button("team-create", "Start", [](TeamSheet& t, Cx& c) { t.create(c); },
                       ui_tokens::ControlVariant::Primary));
      v.add(body, std::move(r), "create");
    } else {
      const auto& org = *status.org;
      const bool manager = org.role == OrgRole::Owner || org.role == OrgRole::Admin;
      body.child(v.line(fmt::format("{} · you are {}", org.name, entitlement::org::role_name(org.role)), true));
      v.members(body, org);
      v.policy(body, org);
      // Plain members skip both calls, so inside them a viewer who isn't the owner is an admin.
      if (manager) {
        v.directory(body, org);
        v.sso(body, org);
      }
      body.child(v.heading("Shared"));
      const std::size_t roles_count = team_role_count(roles_.get());
      body.child(v.line(fmt::format("{} role{} and {} arrangement{} from the organisation.{}", roles_count,
                                    plural(roles_count), status.shared_arrangements, plural(status.shared_arrangements),
                                    manager ? " Share yours from the roles sheet and the arrangement library." : "")));
      // An owner gets no way to leave here; handing the role on with "Make owner" in the member
      // list comes first.
      if (org.role != OrgRole::Owner) {
        gui::Block r = v.buttons_row();
        r.child(v.button("team-leave", "Leave the organisation", [](TeamSheet& t, Cx& c) {
          t.run("leave", "You left the organisation.", [team = t.team()] { return team->leave(); }, c);
        }, ui_tokens::ControlVariant::Danger));
        v.add(body, std::move(r), "leave");
      }
    }
  }
  // Comes from the team's status and not from an action on this sheet, so run() doesn't clear it
  // when the next action starts.
  if (status.error) body.child(v.line(fmt::format("The last update failed: {}", *status.error)));
  if (busy_) body.child(v.line("Working…"));
  if (message_) {
    gui::Block m;
    m.id("team-message")
        .role(gui::Role::Status, *message_)
        .flex_none()
        .text_size(kSmall)
        .text_color(ui_kit::color(palette_.text_muted))
        .child(*message_);
    body.child(std::move(m));
  }
  gui::Block close_row = v.buttons_row();
  close_row.child(v.button("team-close", "Close", [](TeamSheet& t, Cx& c) { t.close(c); }));
  body.child(std::move(close_row));

  gui::Block panel = ui_kit::primitives::sheet_card(
      palette_, {.id = std::string(kSheetId), .title = "Team", .key_context = "TeamSheet", .focus = focus_, .width = 560});
  panel.max_height(gui::Length::px(640)).overflow_y_scroll(scroll_);
  // Escape closes the sheet and goes no further, so handlers outside the panel don't act on the
  // same key.
  panel.on_key_down(cx.listener([](TeamSheet& t, const gui::KeyDownEvent& e, gui::Window& w, Cx& c) {
    if (e.keystroke.key != "escape") return;
    t.close(c);
    w.stop_propagation();
  }));
  panel.gap(8);
  panel.child(ui_kit::primitives::sheet_title(palette_, "team-title", "Team"));
  // Items follow the title in order, so item n of the body becomes child n + 1 of the panel, and
  // an error at item 5 is scrolled to as child 6. The index is tested before the flag is
  // exchanged, so a failure whose row isn't drawn leaves the flag set.
  for (auto& item : body.list) panel.child(std::move(item));
  // A failure just said is brought into view under its control (the title
  // is the frame's first child).
  if (v.failure_index && std::exchange(reveal_failure_, false)) scroll_.scroll_to_item(1 + *v.failure_index);
  // A leaving sheet is still built in full so that its exit can be shown; only the Gone state
  // draws nothing.
  panel = ui_kit::motion::sheet_motion(window, std::move(panel), std::string(kSheetId),
                                       sheet_.state == ui_kit::motion::SheetState::Leaving);
  return ui_kit::primitives::modal_scrim(palette_, std::move(panel));
}

}  // namespace korvale_desktop::cloud::team

// The roles sheet as it draws: a layer over the window that centres the
// sheet, the title, the scrolling body (intro, the list of roles, the
// removal prompt, the form), and under it, always in view, the message
// line and the buttons of the list or of the form.
#include <algorithm>

#include <fmt/format.h>

#include "korvale-desktop/crew/launch/installed/installed.h"
#include "korvale-desktop/crew/roles/roles_file.h"
#include "korvale-desktop/crew/roles/sheet/roles_sheet.h"
#include "korvale-desktop/crew/roles/sheet/rows.h"
#include "korvale-desktop/desk/arrangements/arrangements.h"
#include "ui_kit/button.h"
#include "ui_kit/choice.h"
#include "ui_kit/color.h"
#include "ui_kit/modal.h"
#include "ui_kit/primitives.h"
#include "ui_kit/sheet_parts.h"
#include "ui_kit/text_role.h"
#include "ui_tokens/radii.h"

namespace korvale_desktop::crew::roles {

namespace {

using agents::roles::AgentRole;
using ui_tokens::ControlVariant;
namespace button = ui_kit::primitives::button;
namespace choice = ui_kit::primitives::choice;

// Widths, heights and text size, all read by the drawing code below. The width is fixed; the
// height is only capped.
constexpr float kWidth = 480;
constexpr float kTallest = 720;
// Taken off the window's height in total, not on each side. A window 600 high allows a sheet of
// 600 - 48 = 552; one 900 high would allow 852, so kTallest holds it at 720.
constexpr float kWindowMargin = 48;
constexpr float kLineSize = 12;
constexpr ui_kit::TextRole kCaptionRole{12, 1.4f, 600, ui_kit::Family::Sans};
constexpr ui_kit::TextRole kSubtitleRole{11, 1.4f, 400, ui_kit::Family::Sans};

// Text in a type style. Its colour is the block's around it: a label
// paints in the colour of the element that holds it.
gui::Label styled(std::string text, const ui_kit::TextRole& role) {
  gui::Label label = gui::label(std::move(text));
  ui_kit::role_style(label, role);
  return label;
}

// The wrapper that carries a text colour. Callers put the label in as a child, since a label made
// by styled has a type style but no colour of its own.
gui::Block coloured(ui_tokens::Color color) {
  gui::Block b;
  b.text_color(ui_kit::color(color));
  return b;
}

}  // namespace

// One drawing: the counters of its text lines and captions, which number
// their ids in the order they are drawn.
struct RolesSheet::Builder {
  // References into the sheet and the drawing in progress: a Builder lives on the stack of render
  // and must not outlive it. That is why no click handler captures it; each one is given the sheet
  // and context afresh when it runs.
  RolesSheet& sheet;
  gui::Cx<RolesSheet>& cx;
  const ui_tokens::Palette& pal;
  // Share and Stop sharing are offered to an owner or admin only.
  bool sharing = sheet.deps_.can_share && sheet.deps_.can_share();
  // Both counters start at 0 in each drawing, so an id depends on what was drawn before it. The
  // intro is roles-text0, and the read-only note is roles-text1, or roles-text2 when a removal
  // prompt comes first.
  int lines = 0;
  int captions = 0;

  // The text is captured by value because the access callback is kept by the block, while the
  // argument is often a temporary of the caller.
  gui::Block line(const std::string& text, ui_tokens::Color color) {
    gui::Label label = gui::label(text);
    label.size(kLineSize);
    gui::Block b = coloured(color);
    b.id(fmt::format("roles-text{}", lines++))
        .role(gui::Role::Label, text)
        .access([text](gui::AccessInfo& a) { a.value = text; })
        .child(std::move(label));
    return b;
  }
  // A level 3 heading, under the sheet's title, which is level 1.
  gui::Element caption(const std::string& text) {
    gui::Block b = coloured(pal.text_secondary);
    b.id(fmt::format("roles-caption{}", captions++))
        .role(gui::Role::Heading, text)
        .access([text](gui::AccessInfo& a) {
          a.level = 3;
          a.value = text;
        })
        .padding(gui::Edges{4, 0, 0, 0})
        .child(styled(text, kCaptionRole));
    return b;
  }
  // Adapts a function of sheet and context to a click handler, dropping the event and the window,
  // which no button here needs. Whatever fn captures must be its own copy, as it runs after the
  // drawing is over.
  gui::ClickHandler on(std::function<void(RolesSheet&, gui::Cx<RolesSheet>&)> fn) {
    return cx.listener([fn = std::move(fn)](RolesSheet& s, const gui::ClickEvent&, gui::Window&,
                                            gui::Cx<RolesSheet>& c) { fn(s, c); });
  }
  // The label is what is seen and the name is what assistive technology is told. Rows repeat the
  // label "Edit", so the name says which role: "Edit Tester".
  gui::Element quiet(std::string id, std::string label, std::string name, gui::ClickHandler click) const {
    return button::button(std::move(id), std::move(label), pal)
        .name(std::move(name))
        .variant(ControlVariant::Ghost)
        .on_click(std::move(click));
  }

  // Draws the text of a row at the left and the buttons its kind allows at the right. Built-in and
  // refused rows get no buttons, team rows at most "Stop sharing", own rows "Edit" and "Remove",
  // with "Share" before them when sharing is offered.
  gui::Element row(const RoleRow& r) {
    gui::Block text;
    // The zero minimum width lets this column become narrower than its text, so a long title is
    // truncated instead of pushing the buttons out of the row.
    text.column().flex_1().min_width(gui::Length::px(0));
    text.child(coloured(pal.text).truncate().child(styled(r.title, kCaptionRole)));
    if (r.kind == RowKind::Refused) {
      // Why it is not used is the point of the row: wrapped, never cut.
      text.child(coloured(pal.text_muted).child(styled(r.subtitle, kSubtitleRole)));
    } else {
      text.child(coloured(pal.text_muted).truncate().child(styled(r.subtitle, kSubtitleRole)));
    }
    gui::Block b;
    b.id(r.id)
        .role(gui::Role::ListItem, r.label)
        .row()
        .items_center()
        .padding(8)
        .gap(8)
        .border(1, ui_kit::color(pal.border))
        .radius(ui_tokens::radii().card)
        .child(std::move(text));
    if (r.kind == RowKind::Team && sharing) {
      // Stopping goes through the same share call as sharing does, with an empty body. The key is
      // built from the shared role's id, not from its title.
      b.child(quiet(fmt::format("role-unshare-{}", r.team_id), "Stop sharing",
                    fmt::format("Stop sharing {}", r.title), on([key = "role:" + r.team_id](RolesSheet& s, auto& c) {
                      s.share(key, "", "No longer shared: members lose it within a minute.", c);
                    })));
    }
    // Everything below acts on a role of the user's own, so the other kinds leave here.
    if (r.kind != RowKind::Own) return b;
    // A reference into the row, which is gone once the list is built. The handlers below capture
    // copies of the name or the role.
    const std::string& name = r.role.name;
    if (sharing) {
      // The key and the text to share are worked out now, while drawing, so a click shares the
      // role as this row showed it. The key comes from the slug of the name, since an own role has
      // no id from the organisation.
      b.child(quiet(fmt::format("role-share-{}", name), "Share", fmt::format("Share {} with your organisation", name),
                    on([key = "role:" + desk::arrangements::shared_slug(name),
                        body = roles::role_text(r.role)](RolesSheet& s, auto& c) {
                      s.share(key, body, "Shared: each member gets it within a minute.", c);
                    })));
    }
    b.child(quiet(fmt::format("role-edit-{}", name), "Edit", fmt::format("Edit {}", name),
                  on([role = r.role](RolesSheet& s, auto& c) { s.start(role, c); })));
    // Removing takes two clicks on one button, and both call the same remove. Only confirm_remove_
    // tells them apart: once it holds this name, the button reads "Remove now" in the danger
    // variant. Its id stays the same in both states.
    const bool armed = sheet.confirm_remove_ == name;
    b.child(button::button(fmt::format("role-remove-{}", name), armed ? "Remove now" : "Remove", pal)
                .name(armed ? fmt::format("Remove {} now", name) : fmt::format("Remove {}", name))
                .variant(armed ? ControlVariant::Danger : ControlVariant::Ghost)
                .on_click(on([name](RolesSheet& s, auto& c) { s.remove(name, c); })));
    return b;
  }

  // Copies the three lists inside the read callback and builds the rows after it has returned, so
  // nothing that is drawn refers to the library's own data.
  gui::Element list() {
    std::vector<AgentRole> own;
    std::vector<roles::TeamRole> team;
    std::vector<agents::roles::RefusedRole> refused;
    sheet.deps_.roles.read([&](const roles::Library& library) {
      own = library.doc.roles;
      team = library.team;
      refused = library.doc.refused;
    });
    gui::Block b;
    b.id("roles-list").role(gui::Role::List, "Roles").column().gap(4);
    for (const RoleRow& r : list_rows(own, team, refused)) {
      b.child(row(r));
      // The question stands right under the row it asks about, in view
      // wherever that row is in the list.
      if (r.kind == RowKind::Own && sheet.confirm_remove_ == r.role.name) {
        b.child(line(fmt::format("Remove {}? Agents that have it keep the name, without its instructions or rules.",
                                 r.role.name),
                     pal.text_muted));
      }
    }
    return b;
  }

  // One child of the body, so that opening it can bring all of it into
  // view below a long list.
  gui::Element form() {
    // Needs editing_ to be set, because it is dereferenced without a check; body draws the form
    // only then.
    gui::Block fields;
    fields.id("roles-form").column().gap(8);
    const RolesSheet::Editing& editing = *sheet.editing_;
    // A name here means an existing role is being edited: it is shown as a caption and there is no
    // field to change it. Without one the role is new, and the name field is drawn.
    if (editing.name) {
      fields.child(caption(fmt::format("Editing {}", *editing.name)));
    } else {
      fields.child(caption("Name"));
      fields.child(ui_kit::primitives::text_field_frame(pal, pal.border, gui::view(sheet.name_field_)));
    }
    fields.child(caption(
        fmt::format("Instructions: what this role does, and what it leaves alone (Enter starts a new line, {} saves)",
                    "Ctrl+Enter")));
    fields.child(gui::view(sheet.instructions_field_));
    fields.child(caption("Rules"));
    // A click flips the sheet's flag only; notify asks for the new drawing that shows it, along
    // with the note below.
    fields.child(choice::choice("role-rule-read-only", "Read-only: may read, never change files", pal)
                     .checked(sheet.read_only_)
                     .on_click(on([](RolesSheet& s, auto& c) {
                       s.read_only_ = !s.read_only_;
                       c.notify();
                     })));
    // Read-only implies asking, so this shows as ticked whenever read-only is on. ask_permissions_
    // itself is left alone by that: with it false, ticking read-only shows both ticked, and
    // unticking read-only shows this one clear again.
    fields.child(choice::choice("role-rule-ask", "Always asks before acting, even with skip permission prompts on", pal)
                     .checked(sheet.read_only_ || sheet.ask_permissions_)
                     .on_click(on([](RolesSheet& s, auto& c) {
                       s.ask_permissions_ = !s.ask_permissions_;
                       c.notify();
                     })));
    if (sheet.read_only_) fields.child(line(read_only_note(launch::read_only_presets(manifests::manifests_of(sheet.deps_.manifests.get()))), pal.text_faint));
    return fields;
  }

  // flex_none keeps the buttons at their full height when the body above has to shrink.
  gui::Element list_footer() {
    gui::Block b = gui::block();
    b.row().justify_end().gap(8).padding(gui::Edges{12, 0, 0, 0}).flex_none();
    b.child(button::button("roles-close", "Close", pal)
                .variant(ControlVariant::Secondary)
                .on_click(on([](RolesSheet& s, auto& c) { s.close(c); })));
    b.child(button::button("roles-add", "Add role", pal)
                .variant(ControlVariant::Primary)
                .on_click(on([](RolesSheet& s, auto& c) { s.start(std::nullopt, c); })));
    return b;
  }

  // Like form, only for when editing_ is set, since the label of the save button reads through it.
  gui::Element form_footer() {
    gui::Block b = gui::block();
    b.row().justify_end().gap(8).padding(gui::Edges{12, 0, 0, 0}).flex_none();
    b.child(button::button("roles-cancel", "Cancel", pal)
                .variant(ControlVariant::Secondary)
                .on_click(on([](RolesSheet& s, auto& c) { s.cancel(c); })));
    // The test is on the optional name: an existing role has one and is saved, a new one has none
    // and is added.
    b.child(button::button("roles-save", sheet.editing_->name ? "Save" : "Add", pal)
                .variant(ControlVariant::Primary)
                .on_click(on([](RolesSheet& s, auto& c) { s.save(c); })));
    return b;
  }

  // The order of the children matters here: intro, list, form. Zero minimum height and shrink let
  // the body give way inside the capped sheet, and the overflow then scrolls.
  gui::Element body() {
    gui::Block b;
    // Its own height until the sheet meets its limit, then it scrolls.
    b.id("roles-body").column().gap(8).shrink().min_height(gui::Length::px(0)).overflow_y_scroll(sheet.body_scroll_);
    b.child(
        line("A role tells an agent what it is for. Its instructions are given at launch, and its rules hold the "
             "agent to them whatever the agent is asked.",
             pal.text_muted));
    b.child(list());
    if (sheet.editing_) {
      // The exchange clears the request, so only the first drawing after it scrolls and later ones
      // leave the user's position alone. Item 2 is the form, after the intro (0) and the list (1);
      // a child added before it must change this number. The removal prompt does not, being inside
      // the list.
      if (std::exchange(sheet.reveal_form_, false)) sheet.body_scroll_.scroll_to_item(2);
      b.child(form());
    }
    return b;
  }

  // Under the body, so that however long the list it is in view.
  gui::Element message() {
    // Needs message_ to be set, which render checks. It does not go through line, so it takes no
    // number from the counter and is announced as a status rather than a label.
    gui::Label label = gui::label(*sheet.message_);
    label.size(kLineSize);
    gui::Block b = coloured(pal.text_muted);
    b.id("roles-message")
        .role(gui::Role::Status, *sheet.message_)
        .flex_none()
        .padding(gui::Edges{8, 0, 0, 0})
        .child(std::move(label));
    return b;
  }
};

// Draws the whole sheet from its present state. The title, the message and the footer are siblings
// of the body, not children of it, which is what keeps them in place while the body scrolls.
gui::Element RolesSheet::render(gui::Window& window, gui::Cx<RolesSheet>& cx) {
  // Leaves before the focus step, so a sheet that is gone never takes the focus.
  if (sheet_.state == ui_kit::motion::SheetState::Gone) return gui::block();
  // A focus asked for earlier is carried out here, where the window is at hand, and cleared in the
  // same step. Otherwise every drawing would pull the focus back.
  if (pending_focus_) window.focus(*std::exchange(pending_focus_, std::nullopt));
  const ui_tokens::Palette& pal = palette_;
  Builder b{*this, cx, pal};

  gui::Block title = coloured(pal.text);
  title.id("roles-title")
      .role(gui::Role::Heading, "Agent roles")
      .access([](gui::AccessInfo& a) { a.level = 1; })
      .padding(gui::Edges{0, 0, 8, 0})
      .flex_none()
      .child(styled("Agent roles", ui_kit::TITLE));

  gui::Block root = ui_kit::primitives::modal_card(pal, kWidth);
  root.id("roles-sheet")
      .role(gui::Role::Dialog, "Agent roles")
      .key_context("RolesSheet")
      .track_focus(focus_)
      .padding(32)
      .gap(0)
      .max_height(gui::Length::px(std::min(window.size().height - kWindowMargin, kTallest)))
      .on_key_down(cx.listener([](RolesSheet& s, const gui::KeyDownEvent& e, gui::Window& w, gui::Cx<RolesSheet>& c) {
        // Other keys pass on untouched. Escape does what the form's Cancel button does, and is
        // then stopped so that no element further out acts on it as well.
        if (e.keystroke.key != "escape") return;
        s.cancel(c);
        w.stop_propagation();
      }))
      .child(std::move(title))
      .child(b.body());
  // The message and the buttons stay in view below a body that scrolls.
  if (message_) root.child(b.message());
  // Chosen by the same editing_ that decides whether body draws the form, so the buttons match
  // what is shown.
  root.child(editing_ ? b.form_footer() : b.list_footer());
  // Has to come before root is moved into the motion below. A sheet that is leaving is still drawn
  // in full, with the motion told that it is on its way out.
  ui_kit::primitives::tab_navigation(root, focus_);
  return ui_kit::primitives::modal_scrim(
      pal, ui_kit::motion::sheet_motion(window, std::move(root), "roles-sheet",
                                        sheet_.state == ui_kit::motion::SheetState::Leaving));
}

}  // namespace korvale_desktop::crew::roles

// The sidebar: the registry's workspaces as a tree, one row per workspace
// and, under an expanded one, a row per canvas.
#include "korvale-desktop/workbench/sidebar/sidebar.h"

#include <algorithm>

#include "korvale-desktop/workbench/sheet_hosts/sheet_host.h"
#include "korvale-desktop/workbench/sidebar/sidebar_width.h"
#include "korvale-desktop/workbench/sidebar_foot/sidebar_foot.h"
#include "ui_kit/button.h"
#include "ui_kit/color.h"
#include "ui_kit/icon.h"
#include "ui_kit/row.h"
#include "ui_kit/text_role.h"

namespace korvale_desktop::workbench {

namespace {

// A keyboard activation is single whatever its count, so it can't start a rename. With the
// pointer, a count of 1 toggles or opens the row and a count of 2 or more renames it.
bool single_click(const gui::ClickEvent& e) { return e.is_keyboard || e.up.click_count <= 1; }

// "wsl:" prefixes, however many, are not part of the shown machine.
std::string shown_host(std::string_view host) {
  while (host.starts_with("wsl:")) host.remove_prefix(4);
  // The view is copied into a string of its own: "wsl:wsl:box" gives "box", "box" stays as it is,
  // and a bare "wsl:" gives an empty string.
  return std::string(host);
}

}  // namespace

// Members are initialised in the order the class declares them, so deps_ must stay declared before
// back_, which reads while_open from it. The parameter has been moved from by then; the body reads
// deps_ only.
Sidebar::Sidebar(gui::App& app, SidebarDeps deps, SectionMade<SidebarFoot>& foot_made)
    : deps_(std::move(deps)), back_(deps_.while_open, *this), focus_(app.focus_handle()) {
  // The callback keeps this pointer, which holds because the sidebar can't be copied or moved.
  // Until it runs, foot_ is null.
  foot_made.hear([this](SidebarFoot& foot) { foot_ = &foot; });
  // width_ has no initialiser in the class, so this read gives it its first value. The settings
  // keep a hidden flag, turned round here into visible_.
  const auto stored = sidebar_width::stored(deps_.settings->get());
  width_ = stored.width;
  visible_ = !stored.hidden;
  // One handle serves every removal: ask_remove sends the keyboard to it and remove_dialog builds
  // its box with it.
  state_.removal_focus = app.focus_handle();
}

// With canvas c2 of workspace w1 on show, the row of w1 and the row of c2 are both true and the
// row of c1 is false; with nothing on show every row is false. row.canvas is read only once
// is_workspace() has said no. resolve_remove asks this before it closes the shown canvas.
bool Sidebar::shows(const RenameTarget& row) const {
  const auto& active = deps_.shown.active();
  return active && active->workspace == row.workspace && (row.is_workspace() || active->canvas == *row.canvas);
}

// finish_rename calls this after the registry took the new name, and only for a canvas row that
// shows() accepts. The name is read back from the shown entry, not passed in.
void Sidebar::shown_renamed() {
  if (!deps_.shown.acts().on_show()) return;
  if (auto entry = deps_.shown.active_entry()) deps_.shown.acts().set_name(entry->name);
}

std::optional<gui::FocusHandle> Sidebar::canvas_focus(gui::App& app) const {
  return deps_.shown.focus(app);
}

// The handler carries a copy of back_ and fn is given the sidebar when the click comes, so row
// handlers need to capture ids only.
gui::ClickHandler Sidebar::on_click(std::function<void(Sidebar&, const gui::ClickEvent&, gui::App&)> fn) const {
  return [back = back_, fn = std::move(fn)](const gui::ClickEvent& e, gui::Window&, gui::App& app) {
    back(app, [&](Sidebar& s, gui::App& in) { fn(s, e, in); });
  };
}

gui::Element Sidebar::view(gui::App& app) {
  const auto& p = deps_.palette();
  gui::Block side = gui::block();
  side.id("sidebar")
      .key_context("Sidebar")
      .track_focus(focus_)
      .width(width_)
      .h_full()
      .flex_none()
      .column()
      .background(ui_kit::color(p.sunken));

  gui::Block header = gui::block();
  header.row().height(44).flex_none().px(12).items_center();
  // deps_.sheets is a reference, so its address is the host's own and the handler doesn't depend
  // on the sidebar.
  header.child(ui_kit::primitives::button::button("about-korvale", "Korvale", p)
                   .name("Korvale: version and build")
                   .variant(ui_tokens::ControlVariant::Ghost)
                   .on_click([sheets = &deps_.sheets, window = deps_.window](const gui::ClickEvent&, gui::Window&, gui::App& a) {
                     sheets->open(sheet_hosts::Sheet::About);
                     a.notify(window);
                   }));
  side.child(std::move(header));
  side.child(tree());

  // What the user must know about the sidebar itself: a registry that
  // could not be loaded or was moved aside, or a first workspace that could
  // not be made.
  if (notice_) {
    gui::Block foot = gui::block();
    gui::Label l = gui::label(*notice_);
    ui_kit::role_style(l, ui_kit::CAPTION);
    l.color(ui_kit::color(p.danger_subtle_on));
    foot.id("sidebar-notice").role(gui::Role::Status, *notice_).flex_none().padding(12).child(std::move(l));
    side.child(std::move(foot));
  }
  // foot_ is used without a test: the foot must have been made and heard before the first draw.
  side.child(foot_->view(app));
  side.child(resize_handle());
  return side;
}

gui::Element Sidebar::tree() {
  const auto& p = deps_.palette();
  gui::Block tree = gui::block();
  tree.id("sidebar-tree").role(gui::Role::Group, "Workspaces").flex_1().column().px(8).gap(2).overflow_y_scroll();

  // Pointers are sorted so that the document keeps its own order. They serve this draw only; the
  // click handlers copy ids, since the registry may change before a click.
  std::vector<const model::registry::VirtualWorkspace*> order;
  for (const auto& ws : deps_.registry.document().virtual_workspaces) order.push_back(&ws);
  // Workspaces with equal order keep their document order: orders 2, 1, 1 are drawn second, third,
  // first.
  std::stable_sort(order.begin(), order.end(), [](const auto* a, const auto* b) { return a->order < b->order; });

  for (const model::registry::VirtualWorkspace* ws : order) {
    const std::string ws_id = ws->id;
    auto add = ui_kit::primitives::button::button("ws-add-" + ws_id, "Add a canvas", p)
                   .name("Add a canvas to " + ws->name)
                   .icon(ui_kit::icon::Icon::Plus)
                   .icon_only()
                   .variant(ui_tokens::ControlVariant::Ghost)
                   .on_click([ws_id, shown = &deps_.shown](const gui::ClickEvent&, gui::Window& w, gui::App& app) {
                     // The button sits inside the row, whose own click would otherwise expand or
                     // collapse the workspace as well.
                     w.stop_propagation();
                     shown->add(ws_id, app);
                   });
    const RenameTarget ws_key{ws_id, std::nullopt};
    const RowInputs ws_inputs{.row_id = "ws-" + ws_id, .key = ws_key, .payload = {ws_id, std::nullopt, ws->name}};
    gui::Element ws_row;
    // The editor replaces the row but goes through row_gestures below all the same, so it still
    // takes drops and the right press.
    if (renaming(ws_key)) {
      ws_row = rename_row();
    } else {
      ws_row = ui_kit::primitives::row::row("ws-" + ws_id, ws->name, p)
                   .name("Workspace " + ws->name)
                   .tree_item()
                   .expanded(ws->expanded)
                   .button(std::move(add))
                   .on_click(on_click([ws_id](Sidebar& s, const gui::ClickEvent& e, gui::App& app) {
                     if (!single_click(e)) {
                       s.start_rename(RenameTarget{ws_id, std::nullopt}, app);
                       return;
                     }
                     auto& all = s.deps_.registry.document().virtual_workspaces;
                     // Looked up afresh by id, as the workspace may have gone since the row was
                     // drawn; then the click does nothing.
                     auto it = std::find_if(all.begin(), all.end(), [&](const auto& w) { return w.id == ws_id; });
                     if (it == all.end()) return;
                     it->expanded = !it->expanded;
                     // The expanded flag is part of the registry document, so each toggle is
                     // saved.
                     s.deps_.registry.save();
                     app.notify(s.deps_.window);
                   }));
    }
    tree.child(row_gestures(std::move(ws_row), ws_inputs));
    if (!ws->expanded) continue;
    // Counted by index because the position goes along with the row: drop_row receives it as the
    // place of the canvas dropped on.
    for (size_t position = 0; position < ws->canvases.size(); ++position) {
      const auto& canvas = ws->canvases[position];
      const std::string cv_id = canvas.id;
      const RenameTarget cv_key{ws_id, cv_id};
      // The workspace id is part of the row id, so equal canvas ids in two workspaces would still
      // give different rows.
      const RowInputs cv_inputs{.row_id = "cv-" + ws_id + "-" + cv_id,
                                .key = cv_key,
                                .payload = {ws_id, cv_id, canvas.name},
                                .position = position,
                                .indent = 12};
      if (renaming(cv_key)) {
        tree.child(row_gestures(rename_row(), cv_inputs));
        continue;
      }
      auto row = ui_kit::primitives::row::row("cv-" + ws_id + "-" + cv_id, canvas.name, p)
                     .name("Canvas " + canvas.name)
                     .tree_item()
                     .icon(ui_kit::icon::Icon::Canvas)
                     .selectable()
                     .selected(shows(cv_key))
                     .on_click(on_click([ws_id, cv_id](Sidebar& s, const gui::ClickEvent& e, gui::App& app) {
                       if (single_click(e)) {
                         s.deps_.shown.open(ws_id, cv_id, app);
                       } else {
                         s.start_rename(RenameTarget{ws_id, cv_id}, app);
                       }
                     }));
      if (canvas.remote_host) row = std::move(row).value(shown_host(*canvas.remote_host));
      tree.child(row_gestures(gui::Element(std::move(row)), cv_inputs));
    }
  }
  // A notice already explains an empty tree, so the label is left out beside one.
  if (order.empty() && !notice_) {
    // Never an empty sidebar without a word.
    gui::Label l = gui::label("No workspaces");
    ui_kit::role_style(l, ui_kit::CAPTION);
    l.color(ui_kit::color(p.text_muted));
    tree.child(std::move(l));
  }
  return tree;
}

}  // namespace korvale_desktop::workbench

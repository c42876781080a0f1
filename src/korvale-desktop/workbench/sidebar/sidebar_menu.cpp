// A sidebar row's menu (rename, add a canvas, remove) opened at the right
// press, the removal question its last entry asks, and the rename editor
// that takes the row's place while a new name is typed.
#include "app_core/registry/registry_ops.h"
#include "diag/logging.h"
#include "korvale-desktop/workbench/layer_opening.h"
#include "korvale-desktop/workbench/workbench.h"
#include "ui_kit/color.h"
#include "ui_kit/motion.h"
#include "ui_kit/text_field.h"
#include "ui_tokens/radii.h"

namespace korvale_desktop::workbench {

namespace {

using ui_kit::text_field::TextField;
using ui_kit::text_field::TextFieldEvent;

constexpr uint64_t kNameLimit = 64;
constexpr float kMenuWidth = 220;

}  // namespace

void Workbench::focus_later(gui::FocusHandle handle) {
  app_->foreground().post([weak = self_, app = app_, handle] {
    weak.update(*app, [&](Workbench&, gui::Cx<Workbench>& cx) {
      for (gui::Window* w : app->windows()) {
        if (w->root().id() == cx.entity_id()) w->focus(handle);
      }
    });
  });
}

gui::Element Workbench::sidebar_menu_view(gui::Window& window, gui::Cx<Workbench>& cx) {
  if (!sidebar_.menu) return {};
  const auto& p = *palette_;
  const SidebarMenu& menu = *sidebar_.menu;
  const RenameTarget key = menu.target;

  // A menu opened after none was open fades in while it rises 8 pixels
  // into place; one moved straight to another row does not play it again.
  const float arrived = window.animation("sidebar-menu-entry", ui_kit::motion::arriving());
  gui::Block box = gui::block();
  box.id("sidebar-menu")
      .role(gui::Role::List, "Row menu")
      .absolute()
      .left(menu.anchor.x)
      .top(menu.anchor.y + (1 - arrived) * 8)
      .opacity(arrived)
      .min_width(gui::Length::px(kMenuWidth))
      .column()
      .padding(4)
      .gap(2)
      .radius(ui_tokens::radii().menu)
      .background(ui_kit::color(p.overlay))
      .border(1, ui_kit::color(p.border))
      .occlude()
      // A press on the menu itself (its padding too) keeps it open.
      .on_mouse_down(gui::MouseButton::Left,
                     [](const gui::MouseDownEvent&, gui::Window& w, gui::App&) { w.stop_propagation(); })
      .on_mouse_down(gui::MouseButton::Right,
                     [](const gui::MouseDownEvent&, gui::Window& w, gui::App&) { w.stop_propagation(); });

  auto entry = [&](std::string id, std::string label, bool danger, auto run) {
    gui::Label text = gui::label(label);
    text.size(12).color(ui_kit::color(danger ? p.danger_subtle_on : p.text));
    gui::Block e = gui::block();
    e.id(std::move(id))
        .role(gui::Role::MenuItem, label)
        .row()
        .height(28)
        .px(8)
        .items_center()
        .radius(ui_tokens::radii().md)
        .cursor(gui::CursorStyle::PointingHand)
        .hover(
            [hover = ui_kit::color(p.hover)](gui::PaintRefinement& r) { r.background = gui::Background::solid(hover); })
        .on_click(cx.listener(
            [run](Workbench& wb, const gui::ClickEvent&, gui::Window&, gui::Cx<Workbench>& cx) { run(wb, cx); }))
        .child(std::move(text));
    box.child(std::move(e));
  };
  entry("sidebar-rename", "Rename", false, [key](Workbench& wb, gui::Cx<Workbench>& cx) {
    wb.sidebar_.menu.reset();
    wb.start_rename(key, cx);
  });
  if (key.is_workspace()) {
    entry("sidebar-add-canvas", "Add a canvas", false, [key](Workbench& wb, gui::Cx<Workbench>& cx) {
      wb.sidebar_.menu.reset();
      wb.add_canvas(key.workspace, cx);
      cx.notify();
    });
  }
  entry("sidebar-remove", key.is_workspace() ? "Remove project from Korvale…" : "Remove canvas…", true,
        [key](Workbench& wb, gui::Cx<Workbench>& cx) { wb.ask_remove(key, cx); });
  return box;
}

void Workbench::ask_remove(const RenameTarget& row, gui::Cx<Workbench>& cx) {
  sidebar_.menu.reset();
  // A canvas with layers of its own waits until they are archived.
  const std::vector<std::string> blocked = layers_in_the_way(root_, row_canvases(row));
  sidebar_.removal = app_core::registry_ops::removal_question(registry_.document, row, blocked);
  focus_later(sidebar_.removal_focus);
  cx.notify();
}

void Workbench::start_rename(const RenameTarget& row, gui::Cx<Workbench>& cx) {
  if (registry_read_only()) return;
  std::optional<std::string> name;
  for (const auto& ws : registry_.document.virtual_workspaces) {
    if (ws.id != row.workspace) continue;
    if (row.is_workspace()) {
      name = ws.name;
    } else {
      for (const auto& canvas : ws.canvases) {
        if (canvas.id == *row.canvas) {
          name = canvas.name;
          break;
        }
      }
    }
    break;
  }
  if (!name) return;
  auto field = cx.app().create<TextField>(*name, kNameLimit, *palette_, 13.f);
  field.update(cx.app(), [&](TextField& f, gui::Cx<TextField>& fcx) {
    f.with_label("Name");
    f.set_text(*name, fcx);  // all of it selected, the cursor at the end
  });
  auto events = cx.subscribe(field, [](Workbench& wb, const TextFieldEvent& e, gui::Cx<Workbench>& cx) {
    if (e.kind == TextFieldEvent::Submit) wb.finish_rename(true, cx);
    if (e.kind == TextFieldEvent::Cancel) wb.finish_rename(false, cx);
  });
  focus_later(field.read(cx.app()).focus_handle);
  sidebar_.rename = SidebarRename{row, std::move(field), std::move(events)};
  cx.notify();
}

gui::Element Workbench::rename_row(const RenameTarget&) {
  gui::Block grow = gui::block();
  grow.flex_1().child(gui::view(sidebar_.rename->field));
  gui::Block row = gui::block();
  row.id("sidebar-rename-field").row().w_full().height(28).px(8).items_center().child(std::move(grow));
  return row;
}

void Workbench::finish_rename(bool commit, gui::Cx<Workbench>& cx) {
  if (!sidebar_.rename) return;
  // Taken out first: the field goes with the record, whatever follows.
  SidebarRename rename = std::move(*sidebar_.rename);
  sidebar_.rename.reset();
  if (commit) {
    const std::string text = rename.field.read(cx.app()).state.text;
    const RenameTarget& key = rename.target;
    auto renamed = key.is_workspace()
                       ? app_core::registry_ops::rename_workspace(registry_.document, key.workspace, text)
                       : app_core::registry_ops::rename_canvas(registry_.document, key.workspace, *key.canvas, text);
    if (renamed) {
      notice_.reset();
      save_registry();
      if (!key.is_workspace() && active_ == CanvasRef{key.workspace, *key.canvas} && view_) {
        if (auto entry = active_entry()) view_->set_name(entry->name);
      }
    } else {
      notice_ = std::string(app_core::registry_ops::text(renamed.error()));
    }
  }
  if (surface_) focus_later(surface_.read(cx.app()).canvas_focus);
  // The field is dropped after this update, not inside its own event.
  app_->foreground().post([rename = std::make_shared<SidebarRename>(std::move(rename))] {});
  cx.notify();
}

}  // namespace korvale_desktop::workbench

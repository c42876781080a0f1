// A sidebar row's menu (rename, add a canvas, remove) opened at the right
// press, the removal question its last entry asks, and the rename editor
// that takes the row's place while a new name is typed.
#include "app_core/registry/registry_ops.h"
#include "korvale-desktop/workbench/layers/layer_opening.h"
#include "korvale-desktop/workbench/sidebar/sidebar.h"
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

std::optional<gui::Element> Sidebar::menu_view(gui::Window& window, gui::App&) {
  if (!state_.menu) return std::nullopt;
  const auto& p = deps_.palette();
  const SidebarMenu& menu = *state_.menu;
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
        .on_click(on_click([run](Sidebar& s, const gui::ClickEvent&, gui::App& app) { run(s, app); }))
        .child(std::move(text));
    box.child(std::move(e));
  };
  entry("sidebar-rename", "Rename", false, [key](Sidebar& s, gui::App& app) {
    s.state_.menu.reset();
    s.start_rename(key, app);
  });
  if (key.is_workspace()) {
    entry("sidebar-add-canvas", "Add a canvas", false, [key](Sidebar& s, gui::App& app) {
      s.state_.menu.reset();
      s.deps_.shown.add(key.workspace, app);
      app.notify(s.deps_.window);
    });
  }
  entry("sidebar-remove", key.is_workspace() ? "Remove project from Korvale…" : "Remove canvas…", true,
        [key](Sidebar& s, gui::App& app) { s.ask_remove(key, app); });
  return box;
}

void Sidebar::ask_remove(const RenameTarget& row, gui::App& app) {
  state_.menu.reset();
  // A canvas with layers of its own waits until they are archived.
  const std::vector<std::string> blocked = layers_in_the_way(deps_.root, row_canvases(row));
  state_.removal = app_core::registry_ops::removal_question(deps_.registry.document(), row, blocked);
  deps_.focus_later(state_.removal_focus);
  app.notify(deps_.window);
}

void Sidebar::start_rename(const RenameTarget& row, gui::App& app) {
  if (deps_.registry.read_only()) return;
  std::optional<std::string> name;
  for (const auto& ws : deps_.registry.document().virtual_workspaces) {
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
  auto field = app.create<TextField>(*name, kNameLimit, deps_.palette(), 13.f);
  field.update(app, [&](TextField& f, gui::Cx<TextField>& fcx) {
    f.with_label("Name");
    f.set_text(*name, fcx);  // all of it selected, the cursor at the end
  });
  auto events = app.subscribe_raw(field.id(), typeid(TextFieldEvent), [back = back_](const void* ev, gui::App& a) {
    const auto& e = *static_cast<const TextFieldEvent*>(ev);
    back(a, [&](Sidebar& s, gui::App& in) {
      if (e.kind == TextFieldEvent::Submit) s.finish_rename(true, in);
      if (e.kind == TextFieldEvent::Cancel) s.finish_rename(false, in);
    });
  });
  deps_.focus_later(field.read(app).focus_handle);
  state_.rename = SidebarRename{row, std::move(field), std::move(events)};
  app.notify(deps_.window);
}

gui::Element Sidebar::rename_row() {
  gui::Block grow = gui::block();
  grow.flex_1().child(gui::view(state_.rename->field));
  gui::Block row = gui::block();
  row.id("sidebar-rename-field").row().w_full().height(28).px(8).items_center().child(std::move(grow));
  return row;
}

void Sidebar::focus_canvas(gui::App& app) {
  if (auto canvas = canvas_focus(app)) deps_.focus_later(*canvas);
}

void Sidebar::finish_rename(bool commit, gui::App& app) {
  if (!state_.rename) return;
  // Taken out first: the field goes with the record, whatever follows.
  SidebarRename rename = std::move(*state_.rename);
  state_.rename.reset();
  if (commit) {
    const std::string text = rename.field.read(app).state.text;
    const RenameTarget& key = rename.target;
    auto& registry = deps_.registry.document();
    auto renamed = key.is_workspace()
                       ? app_core::registry_ops::rename_workspace(registry, key.workspace, text)
                       : app_core::registry_ops::rename_canvas(registry, key.workspace, *key.canvas, text);
    if (renamed) {
      deps_.shown.set_window_notice(std::nullopt);
      deps_.registry.save();
      if (!key.is_workspace() && shows(key)) shown_renamed();
    } else {
      deps_.shown.set_window_notice(std::string(app_core::registry_ops::text(renamed.error())));
    }
  }
  focus_canvas(app);
  // The field is dropped after this update, not inside its own event.
  app.foreground().post([rename = std::make_shared<SidebarRename>(std::move(rename))] {});
  app.notify(deps_.window);
}

}  // namespace korvale_desktop::workbench

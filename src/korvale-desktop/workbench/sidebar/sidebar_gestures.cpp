// The pointer gestures of every sidebar row: dragging it onto another row
// reorders the sidebar (a canvas within its workspace, a workspace among
// the others), a small preview with its name follows the pointer, the row
// under a dragged one shows an insertion line, and a right press opens the
// row's menu.
#include <memory>

#include "app_core/registry/sidebar_rows.h"
#include "korvale-desktop/workbench/sidebar/sidebar.h"
#include "ui_kit/color.h"
#include "ui_kit/text_role.h"
#include "ui_tokens/radii.h"

namespace korvale_desktop::workbench {

namespace {

// The name of the dragged row, drawn at the pointer while the drag lasts.
class DragPreview {
 public:
  DragPreview(gui::Cx<DragPreview>&, std::string label, ui_tokens::Palette palette)
      : label_(std::move(label)), palette_(std::move(palette)) {}

  gui::Element render(gui::Window&, gui::Cx<DragPreview>&) {
    gui::Label text = gui::label(label_);
    text.size(12).color(ui_kit::color(palette_.text));
    gui::Block box = gui::block();
    box.id("sidebar-drag-preview")
        .padding({4, 8, 4, 8})
        .radius(ui_tokens::radii().card)
        .background(ui_kit::color(palette_.overlay))
        .border(1, ui_kit::color(palette_.accent))
        .child(std::move(text));
    return box;
  }

 private:
  std::string label_;
  ui_tokens::Palette palette_;
};

}  // namespace

gui::Element Sidebar::row_gestures(gui::Element row, const RowInputs& inputs) {
  const auto& p = deps_.palette();
  gui::Block wrap = gui::block();
  wrap.id(inputs.row_id + "-drag")
      .w_full()
      .padding({0, 0, 0, inputs.indent})
      .border_widths({2, 0, 0, 0})
      .border_color(gui::transparent())
      .on_drag(inputs.payload, [palette = p](const SidebarDrag& drag, gui::Point, gui::Window&,
                                             gui::App& app) { return app.create<DragPreview>(drag.name, palette); })
      .drag_over<SidebarDrag>([accent = ui_kit::color(p.accent)](gui::PaintRefinement& r) { r.border_color = accent; })
      .on_drop<SidebarDrag>([back = back_, target = inputs.key, position = inputs.position](
                                const SidebarDrag& drag, gui::Window&, gui::App& app) {
        back(app, [&](Sidebar& s, gui::App& in) { s.drop_row(drag, target, position, in); });
      })
      .on_mouse_down(gui::MouseButton::Right,
                     [back = back_, key = inputs.key](const gui::MouseDownEvent& e, gui::Window& w,
                                                             gui::App& app) {
                       w.stop_propagation();
                       back(app, [&](Sidebar& s, gui::App& in) { s.open_row_menu(key, e.position, in); });
                     })
      .child(std::move(row));
  return wrap;
}

void Sidebar::drop_row(const SidebarDrag& drag, const RenameTarget& target, size_t position, gui::App& app) {
  auto dropped = app_core::registry_ops::drop(deps_.registry.document(), drag, target, position);
  if (dropped) {
    deps_.registry.save();
  } else {
    deps_.shown.set_window_notice(std::string(app_core::registry_ops::text(dropped.error())));
  }
  app.notify(deps_.window);
}

void Sidebar::open_row_menu(RenameTarget row, gui::Point at, gui::App& app) {
  if (deps_.registry.read_only()) return;
  state_.menu = SidebarMenu{std::move(row), at};
  app.notify(deps_.window);
}

void Sidebar::close_row_menu(gui::App& app) {
  if (!state_.menu) return;
  state_.menu.reset();
  app.notify(deps_.window);
}

std::vector<model::registry::VirtualCanvas> Sidebar::row_canvases(const RenameTarget& row) const {
  return app_core::registry_ops::row_canvases(deps_.registry.document(), row);
}

}  // namespace korvale_desktop::workbench

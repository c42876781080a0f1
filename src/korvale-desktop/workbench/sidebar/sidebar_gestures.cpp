// The pointer gestures of every sidebar row: dragging it onto another row
// reorders the sidebar (a canvas within its workspace, a workspace among
// the others), a small preview with its name follows the pointer, the row
// under a dragged one shows an insertion line, and a right press opens the
// row's menu.
#include <memory>

#include "app_core/registry/sidebar_rows.h"
#include "korvale-desktop/workbench/workbench.h"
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

gui::Element Workbench::row_gestures(gui::Element row, const RowInputs& inputs, gui::Cx<Workbench>& cx) {
  const auto& p = *palette_;
  gui::Block wrap = gui::block();
  wrap.id(inputs.row_id + "-drag")
      .w_full()
      .padding({0, 0, 0, inputs.indent})
      .border_widths({2, 0, 0, 0})
      .border_color(gui::transparent())
      .on_drag(inputs.payload, [palette = p](const SidebarDrag& drag, gui::Point, gui::Window&,
                                             gui::App& app) { return app.create<DragPreview>(drag.name, palette); })
      .drag_over<SidebarDrag>([accent = ui_kit::color(p.accent)](gui::PaintRefinement& r) { r.border_color = accent; })
      .on_drop<SidebarDrag>(cx.listener([target = inputs.key, position = inputs.position](
                                            Workbench& wb, const SidebarDrag& drag, gui::Window&,
                                            gui::Cx<Workbench>& cx) { wb.drop_row(drag, target, position, cx); }))
      .on_mouse_down(gui::MouseButton::Right,
                     cx.listener([key = inputs.key](Workbench& wb, const gui::MouseDownEvent& e, gui::Window& w,
                                                    gui::Cx<Workbench>& cx) {
                       w.stop_propagation();
                       wb.open_row_menu(key, e.position, cx);
                     }))
      .child(std::move(row));
  return wrap;
}

void Workbench::drop_row(const SidebarDrag& drag, const RenameTarget& target, size_t position, gui::Cx<Workbench>& cx) {
  auto dropped = app_core::registry_ops::drop(registry_.document, drag, target, position);
  if (dropped) {
    save_registry();
  } else {
    notice_ = std::string(app_core::registry_ops::text(dropped.error()));
  }
  cx.notify();
}

void Workbench::open_row_menu(RenameTarget row, gui::Point at, gui::Cx<Workbench>& cx) {
  if (registry_read_only()) return;
  sidebar_.menu = SidebarMenu{std::move(row), at};
  cx.notify();
}

void Workbench::close_row_menu(gui::Cx<Workbench>& cx) {
  if (!sidebar_.menu) return;
  sidebar_.menu.reset();
  cx.notify();
}

std::vector<model::registry::VirtualCanvas> Workbench::row_canvases(const RenameTarget& row) const {
  return app_core::registry_ops::row_canvases(registry_.document, row);
}

}  // namespace korvale_desktop::workbench

#include "ui_kit/tooltip.h"

#include "ui_kit/color.h"
#include "ui_kit/text_role.h"
#include "ui_tokens/radii.h"

namespace ui_kit::primitives::tooltip {

Tooltip::Tooltip(gui::Cx<Tooltip>&, std::string t, std::optional<std::string> d, ui_tokens::Palette p)
    : text(std::move(t)), detail(std::move(d)), palette(p) {}

gui::AnyView Tooltip::view(std::string text, std::optional<std::string> detail, const ui_tokens::Palette& palette,
                           gui::App& app) {
  return app.create<Tooltip>(std::move(text), std::move(detail), palette);
}

gui::Element Tooltip::render(gui::Window&, gui::Cx<Tooltip>&) {
  gui::Block root;
  root.id("tooltip")
      .role(gui::Role::Label, text)
      .row()
      .items_center()
      .gap(8)
      .padding(gui::Edges{4, 8, 4, 8})
      .background(color(palette.overlay))
      .border(1, color(palette.border))
      .radius(ui_tokens::radii().sm);
  gui::Label main(text);
  main.color(color(palette.text));
  role_style(main, LABEL);
  root.child(main);
  if (detail) {
    gui::Label d(*detail);
    d.color(color(palette.text_muted));
    role_style(d, CAPTION);
    root.child(d);
  }
  return root;
}

}  // namespace ui_kit::primitives::tooltip

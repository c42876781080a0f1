#include "gallery_view.h"

#include "ui_kit/color.h"
#include "ui_kit/icon.h"
#include "ui_kit/primitives.h"
#include "ui_kit/text_role.h"
#include "ui_kit/tooltip.h"
#include "ui_tokens/controls.h"
#include "ui_tokens/radii.h"

namespace gallery {

using ui_kit::color;
using ui_tokens::ControlState;
using ui_tokens::ControlVariant;

GalleryView::GalleryView(gui::Cx<GalleryView>& cx, ui_tokens::Theme theme)
    : theme_(std::move(theme)), sheet_focus_(cx.focus_handle()) {}

gui::Element GalleryView::render(gui::Window& window, gui::Cx<GalleryView>&) {
  bool dark = window.appearance() == gui::Appearance::Dark || window.appearance() == gui::Appearance::VibrantDark;
  const ui_tokens::Palette& p = theme_.active_palette(dark);
  const auto& radii = ui_tokens::radii();

  gui::Block title;
  title.id("title").child("Korvale gallery").text_color(color(p.text));
  ui_kit::role_style(title, ui_kit::TITLE);

  gui::Block swatches;
  swatches.id("swatches").row().flex_wrap().gap(6);
  for (auto& token : ui_tokens::tokens()) {
    swatches.child(gui::block()
                       .id("swatch-" + std::string(token.name))
                       .size(22)
                       .radius(radii.xs)
                       .background(color(p.*token.field))
                       .border(1, color(p.border)));
  }

  gui::Block controls;
  controls.id("controls").row().gap(10).items_center();
  const std::pair<const char*, ControlVariant> variants[] = {{"primary", ControlVariant::Primary},
                                                             {"secondary", ControlVariant::Secondary},
                                                             {"ghost", ControlVariant::Ghost},
                                                             {"danger", ControlVariant::Danger}};
  for (auto& [name, variant] : variants) {
    ui_kit::primitives::ShellStyle style{ui_tokens::control_colors(p, variant, ControlState::Rest),
                                         ui_tokens::control_colors(p, variant, ControlState::Hover),
                                         ui_tokens::control_colors(p, variant, ControlState::Pressed), std::nullopt};
    gui::Block shell = ui_kit::primitives::shell(name, color(p.accent), style, true);
    shell.row().gap(6).items_center().px(12).height(30).radius(radii.md).role(gui::Role::Button, name);
    ui_kit::role_style(shell, ui_kit::LABEL);
    shell.child(ui_kit::primitives::glyph(ui_kit::icon::Icon::Plus, 0, name, color(style.rest.text), color(p.accent)));
    shell.child(std::string(name));
    shell.group(name);
    ui_tokens::Palette palette = p;
    std::string label = name;
    shell.tooltip([palette, label](gui::Window&, gui::App& app) {
      return ui_kit::primitives::tooltip::Tooltip::view(label, std::string("Tab"), palette, app);
    });
    controls.child(shell);
  }

  gui::Block sheet;
  sheet.id("sheet")
      .key_context(kKeyContext)
      .track_focus(sheet_focus_)
      .role(gui::Role::Dialog, "Gallery")
      .column()
      .gap(16)
      .padding(24)
      .size_full()
      .background(color(p.base))
      .child(title)
      .child(controls)
      .child(swatches);
  ui_kit::primitives::tab_navigation(sheet, sheet_focus_);
  return sheet;
}

}  // namespace gallery

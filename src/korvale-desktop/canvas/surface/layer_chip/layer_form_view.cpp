// The new-layer form as drawn over the canvas's top-left corner: title,
// the two fields, the branch hint that follows the branch field, and the
// Cancel and Create layer buttons.
#include "korvale-desktop/canvas/surface/forms/form_button.h"
#include "korvale-desktop/canvas/surface/layer_chip/layer_chip_overlay.h"
#include "korvale-desktop/canvas/surface/ports/document_port.h"
#include "ui_kit/color.h"
#include "ui_kit/overlay_card.h"
#include "ui_kit/overlay_field.h"
#include "ui_kit/primitives.h"
#include "ui_tokens/radii.h"

namespace korvale_desktop::canvas::surface::layer_chip {

namespace {

gui::Element caption(std::string text, const ui_tokens::Palette& pal) {
  return gui::label(std::move(text)).size(12).color(ui_kit::color(pal.text_faint));
}

}  // namespace

// Draws only what new_form holds, and nothing while it is empty. Being const, it leaves every
// change to the button handlers, which get a mutable overlay through reach.
std::optional<gui::Element> LayerChipOverlay::form_view(gui::App& app) const {
  if (!new_form) return std::nullopt;
  const auto pal = document_->palette();
  // Read afresh on each draw and left untrimmed, since new_layer_hint trims it: "  topic/x " gives
  // the hint for topic/x, and spaces alone count as empty.
  const std::string branch = new_form->branch.read(app).state.text;
  gui::Block card = ui_kit::primitives::overlay_card(pal);
  card.id("new-layer")
      .role(gui::Role::Dialog, "New layer")
      .track_focus(new_form->focus)
      .width(320)
      .padding(12)
      .column()
      .gap(8)
      .child(gui::label("New layer from this one").color(ui_kit::color(pal.text)))
      .child(caption("Name", pal))
      .child(ui_kit::primitives::overlay_field(gui::view(new_form->name), pal, 30))
      .child(caption("Branch (optional)", pal))
      .child(ui_kit::primitives::overlay_field(gui::view(new_form->branch), pal, 30))
      .child(gui::block()
                 .id("new-layer-hint")
                 .role(gui::Role::Label, new_layer_hint(branch))
                 .child(caption(new_layer_hint(branch), pal)));
  // Builds one click handler per button: true finishes the form, false cancels it. The handler
  // holds a copy of reach, not this, and works on the overlay reach passes in; with no reach set,
  // a click does nothing. Cancelling returns no event, while finishing returns a Create action or,
  // for a blank name, a FormRefused.
  auto on = [reach = reach](bool create) {
    return [reach, create](const gui::ClickEvent&, gui::Window& w, gui::App& app) {
      if (!reach) return;
      reach(
          [&](LayerChipOverlay& o) -> std::optional<LayerChipEvent> {
            if (create) return o.finish_form(w, app);
            o.cancel_form(w);
            return std::nullopt;
          },
          w, app);
    };
  };
  // Tab follows this order, so Cancel comes after the branch field and Create layer last, before
  // the name again.
  card.child(gui::block()
                 .row()
                 .justify_end()
                 .gap(8)
                 .child(forms::form_button("new-layer-cancel", "Cancel", false, pal).on_click(on(false)))
                 .child(forms::form_button("new-layer-create", "Create layer", true, pal).on_click(on(true))));
  // Must run before the card is moved into the overlay below, and takes the same focus handle the
  // card tracks.
  ui_kit::primitives::tab_navigation(card, new_form->focus);
  gui::Block overlay;
  overlay.key_context("Modal").absolute().top(50).left(16).child(std::move(card));
  return overlay;
}

}  // namespace korvale_desktop::canvas::surface::layer_chip

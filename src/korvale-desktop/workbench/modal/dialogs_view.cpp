// The parts of the main window's modal dialogs over the window frame (the
// restart, quit, removal and prompt dialogs, the folder browser): each is
// built while its state is set and answers with Enter and Escape
// ("Confirm" inside "Modal") or its buttons.
#include "korvale-desktop/workbench/modal/dialogs_view.h"

#include "korvale-desktop/canvas/surface/actions/actions.h"
#include "ui_kit/color.h"
#include "ui_tokens/radii.h"

namespace korvale_desktop::workbench {

namespace confirm = canvas::surface::confirm;

// Covers the whole window with the scrim colour and centres `box` in it. This is the outer "Modal"
// key context; the "Confirm" one comes from dialog_box, so a box built another way has to bring
// its own.
gui::Block dialog_layer(const ui_tokens::Palette& p, gui::Element box) {
  gui::Block layer;
  layer.key_context("Modal")
      .occlude()
      .absolute()
      .inset(0)
      .size_full()
      .background(ui_kit::color(p.scrim))
      .row()
      .items_center()
      .justify_center()
      .child(std::move(box));
  return layer;
}

// Returns the box with only its heading in it; the caller appends text and buttons as further
// children, stacked in a column with a gap of 12. `accept` and `cancel` are copied into the action
// handlers, so whatever they capture must stay valid as long as the box can be answered. The keys
// depend on `focus` being the focused handle.
gui::Block dialog_box(const ui_tokens::Palette& p, std::string id, const std::string& title, float width,
                      const gui::FocusHandle& focus, DialogAnswer accept, DialogAnswer cancel) {
  gui::Block box;
  box.id(std::move(id))
      .role(gui::Role::Dialog, title)
      .key_context("Confirm")
      .track_focus(focus)
      .width(width)
      .padding(16)
      .column()
      .gap(12)
      .radius(14)
      .background(ui_kit::color(p.overlay))
      .border(1, ui_kit::color(p.border))
      .on_action<confirm::ConfirmAccept>(
          [accept](const confirm::ConfirmAccept&, gui::Window& w, gui::App& app) { accept(w, app); })
      .on_action<confirm::ConfirmCancel>(
          [cancel](const confirm::ConfirmCancel&, gui::Window& w, gui::App& app) { cancel(w, app); });
  gui::Label heading = gui::label(title);
  heading.size(16).weight(600).color(ui_kit::color(p.text));
  box.child(gui::block().role(gui::Role::Heading, title).line_height(1.35f).child(std::move(heading)));
  return box;
}

gui::Block dialog_text(std::string words, ui_tokens::Color color) {
  gui::Label l = gui::label(std::move(words));
  l.size(13).color(ui_kit::color(color));
  gui::Block b;
  b.line_height(1.5f).child(std::move(l));
  return b;
}

// Takes the same DialogAnswer type as dialog_box, so one callback can serve both a button and its
// key.
gui::Block dialog_button(std::string id, const std::string& label, const ui_tokens::Palette& p,
                         std::optional<std::pair<ui_tokens::Color, ui_tokens::Color>> primary, DialogAnswer answer) {
  gui::Block b;
  b.id(std::move(id))
      .role(gui::Role::Button, label)
      .height(28)
      .px(12)
      .row()
      .items_center()
      .text_size(12)
      .cursor(gui::CursorStyle::PointingHand)
      .radius(ui_tokens::radii().md)
      .on_click([answer](const gui::ClickEvent&, gui::Window& w, gui::App& app) { answer(w, app); })
      .child(gui::label(label));
  // The pair is the fill, then the text colour. Without it the button gets the neutral colours and
  // a border, which a primary button lacks.
  if (primary) {
    b.background(ui_kit::color(primary->first)).text_color(ui_kit::color(primary->second));
  } else {
    b.background(ui_kit::color(p.neutral_fill))
        .text_color(ui_kit::color(p.neutral_on))
        .border(1, ui_kit::color(p.border));
  }
  return b;
}

}  // namespace korvale_desktop::workbench

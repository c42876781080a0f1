// Saving the canvas or its selection as an arrangement (the name form over
// the canvas), stamping one, and the palette's delete of one.
#include <fmt/format.h>

#include "korvale-desktop/canvas/surface/forms/form_button.h"
#include "korvale-desktop/canvas/surface/library/arrangement_library.h"
#include "korvale-desktop/canvas/surface/ports/arrangement_port.h"
#include "korvale-desktop/canvas/surface/ports/document_port.h"
#include "ui_kit/color.h"
#include "ui_kit/overlay_card.h"
#include "ui_kit/primitives.h"
#include "ui_tokens/radii.h"

namespace korvale_desktop::canvas::surface::library {

namespace tf = ui_kit::text_field;

namespace {

// library_panel.cpp holds its own pair of these constants for the rename field, so a change here
// alone makes the two name fields differ.
constexpr uint64_t kNameLimit = 64;
constexpr float kNameTextSize = 13;

}  // namespace

// Copies the selected ids into the form, so a selection changed while the form is open does not
// alter what gets saved. The name field starts with the workspace's name.
void ArrangementLibrary::open_form(gui::Window& window, gui::App& app) {
  // Nowhere to keep an arrangement: no form asks for its name.
  if (!port_) return;
  const auto& selection = document_->controller().selection;
  const std::string& workspace = document_->session().core.document().workspace.name;
  auto field = app.create<tf::TextField>(workspace, kNameLimit, document_->palette(), kNameTextSize);
  field.update(app, [](tf::TextField& f, gui::Cx<tf::TextField>&) { f.with_label("Arrangement name"); });
  SaveForm form{.ids = {selection.begin(), selection.end()},
                .focus = app.focus_handle(),
                .name_field = field,
                .subscription = {}};
  // The true sends Enter and Escape to finish_form rather than finish_rename. The subscription is
  // stored in the form so that it lives as long as the field it listens to.
  form.subscription = finish_on_keys(field, window, true);
  save_form = std::move(form);  // an open form goes with its field
  window.focus(field.read(app).focus_handle);
}

// Both the buttons and the field's keys end here. Cancel closes the form without a notice; Save
// hands the name to the port as typed and shows the text the port returns.
std::optional<LibraryNotice> ArrangementLibrary::finish_form(bool save, gui::Window& window, gui::App& app) {
  if (!save_form) return std::nullopt;
  // Moving out of an optional leaves it engaged, so without the reset form_view would go on
  // drawing an emptied form. The local copy keeps the field alive until its text is read below.
  SaveForm form = std::move(*save_form);
  save_form.reset();
  window.focus(canvas_focus);
  if (!save) return std::nullopt;
  const std::string name = form.name_field.read(app).state.text;
  std::optional<LibraryNotice> said;
  if (port_) said = LibraryNotice{port_->save_arrangement(form.ids, name)};
  // Lets an open panel list the new arrangement; with the panel closed this returns at once.
  refresh();
  return said;
}

// A missing point is passed on to the port as it is. dropped() comes through here too, with the
// canvas point it has computed.
LibraryNotice ArrangementLibrary::stamp_at(const std::string& id, std::optional<app_core::Point> at) {
  return LibraryNotice{port_ ? port_->stamp_arrangement(id, at) : "That arrangement is gone"};
}

// Works with the panel closed and leaves no undo offer, unlike remove(). The id is not tested for
// being a shared one here: the refusal arrives as the error of the desk function, whose text
// becomes the notice.
LibraryNotice ArrangementLibrary::delete_arrangement(const std::string& id) {
  LibraryNotice said;
  auto base = folder();
  if (!base) {
    said.text = "That arrangement is gone";
  } else if (auto deleted = desk::arrangements::delete_arrangement(*base, id); !deleted) {
    said.text = deleted.error().text();
  } else {
    said.text = "Arrangement deleted";
  }
  // Runs after a failed delete as well, so an open panel shows what the folder really holds.
  refresh();
  return said;
}

std::optional<gui::Element> ArrangementLibrary::form_view() const {
  if (!save_form) return std::nullopt;
  const ui_tokens::Palette pal = document_->palette();
  const auto& r = ui_tokens::radii();
  // Builds the click handler for either button. The handler keeps a copy of the reach and not
  // `this`, so a click finds the library through the surface; with an empty reach it does nothing.
  auto done = [reach = reach](bool save) {
    return [reach, save](const gui::ClickEvent&, gui::Window& w, gui::App& app) {
      if (reach) reach([&](ArrangementLibrary& l) { return l.finish_form(save, w, app); }, w, app);
    };
  };
  gui::Block card = ui_kit::primitives::overlay_card(pal);
  card.id("arrangement-form")
      .role(gui::Role::Dialog, "Save as arrangement")
      .track_focus(save_form->focus)
      .width(340)
      .padding(12)
      .column()
      .gap(8)
      .child(gui::label("Save as arrangement").color(ui_kit::color(pal.text)))
      .child(gui::label(save_form->ids.empty()
                            ? "Every node on this canvas, with its wires. Agents start fresh; notes keep their text."
                            : "The selected nodes, with the wires between them. Agents start fresh; notes keep their "
                              "text.")
                 .size(12)
                 .color(ui_kit::color(pal.text_faint)))
      .child(gui::block()
                 .height(30)
                 .px(8)
                 .row()
                 .items_center()
                 .radius(r.input)
                 .border(1, ui_kit::color(pal.border))
                 .background(ui_kit::color(pal.canvas))
                 .child(gui::block().flex_1().child(gui::view(save_form->name_field))))
      .child(gui::block()
                 .row()
                 .justify_end()
                 .gap(8)
                 .child(forms::form_button("arrangement-cancel", "Cancel", false, pal).on_click(done(false)))
                 .child(forms::form_button("arrangement-save", "Save", true, pal).on_click(done(true))));
  // Has to come before the card is moved into `outer`, and takes the same focus handle that the
  // card tracks.
  ui_kit::primitives::tab_navigation(card, save_form->focus);
  gui::Block outer;
  outer.key_context("Modal").absolute().top(50).left(16).child(std::move(card));
  return outer;
}

}  // namespace korvale_desktop::canvas::surface::library

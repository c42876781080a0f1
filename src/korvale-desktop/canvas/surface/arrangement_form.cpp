// Saving the canvas or its selection as an arrangement (the name form over
// the canvas), stamping one, and the palette's delete of one.
#include <fmt/format.h>

#include "korvale-desktop/canvas/surface/form_button.h"
#include "korvale-desktop/canvas/surface/surface.h"
#include "ui_kit/color.h"
#include "ui_kit/primitives.h"
#include "ui_tokens/radii.h"

namespace korvale_desktop::canvas::surface {

namespace tf = ui_kit::text_field;

namespace {

// Given to the name field when it is created; finish_arrangement doesn't check the length again.
constexpr uint64_t kNameLimit = 64;
constexpr float kNameTextSize = 13;

}  // namespace

// Opens the form with the workspace's name already filled in, so saving at once is possible. With
// nothing selected the form still opens, with empty ids, which the card describes as the whole
// canvas.
void CanvasSurface::open_arrangement_form(gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  // Nowhere to keep an arrangement: no form asks for its name.
  if (!ports_.arrangements) return;
  const auto& selection = document_->controller().selection;
  const std::string& workspace = document_->session().core.document().workspace.name;
  auto field = cx.create<tf::TextField>(workspace, kNameLimit, document_->palette(), kNameTextSize);
  field.update(cx.app(), [](tf::TextField& f, gui::Cx<tf::TextField>&) { f.with_label("Arrangement name").tab_stop(); });
  // The ids are copied out of the live selection here. A selection changed while the form is open
  // therefore alters neither the card's wording nor what is saved.
  ArrangementForm form{
      .ids = {selection.begin(), selection.end()}, .focus = cx.focus_handle(), .name_field = field, .subscription = {}};
  // The subscription is kept in the form, so it ends with the form. Submit and Cancel take the
  // same path as the Save and Cancel buttons; other field events are ignored.
  form.subscription = gui::subscribe_in(
      cx, window, field, [](CanvasSurface& s, const tf::TextFieldEvent& e, gui::Window& w, gui::Cx<CanvasSurface>& cx) {
        if (e.kind == tf::TextFieldEvent::Submit) s.finish_arrangement(true, w, cx);
        if (e.kind == tf::TextFieldEvent::Cancel) s.finish_arrangement(false, w, cx);
      });
  arrangement_form = std::move(form);  // an open form goes with its field
  // Uses the local handle, since `form` has just been moved from.
  window.focus(field.read(cx.app()).focus_handle);
  cx.notify();
}

// The one way out of the form, for buttons and field events alike. A second call finds no form and
// returns, so one form can't be saved twice.
void CanvasSurface::finish_arrangement(bool save, gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  if (!arrangement_form) return;
  // Moved out before the reset because the ids and the name field are still read below. The local
  // also holds the subscription until this function returns, which matters when the call came from
  // that subscription's own callback.
  ArrangementForm form = std::move(*arrangement_form);
  arrangement_form.reset();
  // Done for cancel as well as save: the field that had the keyboard is going away.
  window.focus(canvas_focus);
  if (save) {
    const std::string name = form.name_field.read(cx.app()).state.text;
    // The port's answer replaces the notice; without a port the earlier notice stays.
    if (ports_.arrangements) notice = ports_.arrangements->save_arrangement(form.ids, name);
    refresh_library();
  }
  cx.notify();
}

// `at` may be empty and is handed on as it is, leaving the port to deal with a missing position. A
// missing port is reported in the words used for a missing arrangement.
void CanvasSurface::stamp_arrangement_at(const std::string& id, std::optional<app_core::Point> at,
                                         gui::Cx<CanvasSurface>& cx) {
  notice = ports_.arrangements ? ports_.arrangements->stamp_arrangement(id, at) : "That arrangement is gone";
  cx.notify();
}

// Works on the arrangement base directly, not through the arrangements port. Each of the three
// outcomes sets the notice, so the user gets an answer even when nothing was deleted.
void CanvasSurface::delete_arrangement(const std::string& id, gui::Cx<CanvasSurface>& cx) {
  auto base = arrangement_base();
  if (!base) {
    notice = "That arrangement is gone";
  } else if (auto deleted = desk::arrangements::delete_arrangement(*base, id); !deleted) {
    notice = deleted.error();
  } else {
    notice = "Arrangement deleted";
  }
  // Follows failures too, so the library is also refreshed when the base or the arrangement turned
  // out to be gone.
  refresh_library();
  cx.notify();
}

std::optional<gui::Element> CanvasSurface::arrangement_view(gui::Cx<CanvasSurface>& cx) {
  if (!arrangement_form) return std::nullopt;
  const ui_tokens::Palette pal = document_->palette();
  const auto& r = ui_tokens::radii();
  // Builds a click handler per button: done(true) saves, done(false) cancels. The handler holds
  // the surface weakly, so a drawn button doesn't keep it alive.
  auto done = [weak = cx.weak()](bool save) {
    return [weak, save](const gui::ClickEvent&, gui::Window& w, gui::App& app) {
      weak.update(app, [&](CanvasSurface& s, gui::Cx<CanvasSurface>& cx) { s.finish_arrangement(save, w, cx); });
    };
  };
  gui::Block card;
  card.id("arrangement-form")
      .role(gui::Role::Dialog, "Save as arrangement")
      .track_focus(arrangement_form->focus)
      .width(340)
      .padding(12)
      .column()
      .gap(8)
      .background(ui_kit::color(pal.overlay))
      .border(1, ui_kit::color(pal.border))
      .radius(r.modal)
      .occlude()
      .child(gui::label("Save as arrangement").color(ui_kit::color(pal.text)))
      .child(gui::label(arrangement_form->ids.empty()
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
                 .child(gui::block().flex_1().child(gui::view(arrangement_form->name_field))))
      .child(gui::block()
                 .row()
                 .justify_end()
                 .gap(8)
                 .child(form_button("arrangement-cancel", "Cancel", false, pal).on_click(done(false)))
                 .child(form_button("arrangement-save", "Save", true, pal).on_click(done(true))));
  // Needs the focus handle the card tracks, and must come before the card is moved into `outer`.
  ui_kit::primitives::tab_navigation(card, arrangement_form->focus);
  gui::Block outer;
  outer.key_context("Modal").absolute().top(50).left(16).child(std::move(card));
  return outer;
}

}  // namespace korvale_desktop::canvas::surface

// Saving the canvas or its selection as an arrangement (the name form over
// the canvas), stamping one, and the palette's delete of one.
#include <fmt/format.h>

#include "korvale-desktop/canvas/surface/forms/form_button.h"
#include "korvale-desktop/canvas/surface/library/arrangement_library.h"
#include "korvale-desktop/canvas/surface/surface.h"
#include "ui_kit/color.h"
#include "ui_kit/overlay_card.h"
#include "ui_kit/primitives.h"
#include "ui_tokens/radii.h"

namespace korvale_desktop::canvas::surface::library {

namespace tf = ui_kit::text_field;

namespace {

constexpr uint64_t kNameLimit = 64;
constexpr float kNameTextSize = 13;

}  // namespace

void ArrangementLibrary::open_form(CanvasSurface& s, gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  // Nowhere to keep an arrangement: no form asks for its name.
  if (!s.ports().arrangements) return;
  const auto& selection = s.document()->controller().selection;
  const std::string& workspace = s.document()->session().core.document().workspace.name;
  auto field = cx.create<tf::TextField>(workspace, kNameLimit, s.document()->palette(), kNameTextSize);
  field.update(cx.app(),
               [](tf::TextField& f, gui::Cx<tf::TextField>&) { f.with_label("Arrangement name").tab_stop(); });
  SaveForm form{
      .ids = {selection.begin(), selection.end()}, .focus = cx.focus_handle(), .name_field = field, .subscription = {}};
  form.subscription = gui::subscribe_in(
      cx, window, field, [](CanvasSurface& s, const tf::TextFieldEvent& e, gui::Window& w, gui::Cx<CanvasSurface>& cx) {
        if (e.kind == tf::TextFieldEvent::Submit) s.library().finish_form(s, true, w, cx);
        if (e.kind == tf::TextFieldEvent::Cancel) s.library().finish_form(s, false, w, cx);
      });
  save_form = std::move(form);  // an open form goes with its field
  window.focus(field.read(cx.app()).focus_handle);
  cx.notify();
}

void ArrangementLibrary::finish_form(CanvasSurface& s, bool save, gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  if (!save_form) return;
  SaveForm form = std::move(*save_form);
  save_form.reset();
  window.focus(s.canvas_focus);
  if (save) {
    const std::string name = form.name_field.read(cx.app()).state.text;
    if (s.ports().arrangements) s.notice = s.ports().arrangements->save_arrangement(form.ids, name);
    refresh(s);
  }
  cx.notify();
}

void ArrangementLibrary::stamp_at(CanvasSurface& s, const std::string& id, std::optional<app_core::Point> at,
                                  gui::Cx<CanvasSurface>& cx) {
  s.notice = s.ports().arrangements ? s.ports().arrangements->stamp_arrangement(id, at) : "That arrangement is gone";
  cx.notify();
}

void ArrangementLibrary::delete_arrangement(CanvasSurface& s, const std::string& id, gui::Cx<CanvasSurface>& cx) {
  auto base = folder(s);
  if (!base) {
    s.notice = "That arrangement is gone";
  } else if (auto deleted = desk::arrangements::delete_arrangement(*base, id); !deleted) {
    s.notice = deleted.error().text();
  } else {
    s.notice = "Arrangement deleted";
  }
  refresh(s);
  cx.notify();
}

std::optional<gui::Element> ArrangementLibrary::form_view(CanvasSurface& s, gui::Cx<CanvasSurface>& cx) {
  if (!save_form) return std::nullopt;
  const ui_tokens::Palette pal = s.document()->palette();
  const auto& r = ui_tokens::radii();
  auto done = [weak = cx.weak()](bool save) {
    return [weak, save](const gui::ClickEvent&, gui::Window& w, gui::App& app) {
      weak.update(app, [&](CanvasSurface& s, gui::Cx<CanvasSurface>& cx) { s.library().finish_form(s, save, w, cx); });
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
  ui_kit::primitives::tab_navigation(card, save_form->focus);
  gui::Block outer;
  outer.key_context("Modal").absolute().top(50).left(16).child(std::move(card));
  return outer;
}

}  // namespace korvale_desktop::canvas::surface::library

// The new-layer form: the name and the optional branch of a layer made
// from the active one. The form checks only that the name is not blank;
// everything else is the workbench's, which answers with notices.
#include <fmt/format.h>

#include "korvale-desktop/canvas/surface/layer_chip/layer_chip_overlay.h"
#include "korvale-desktop/canvas/surface/surface.h"
#include "platform/text/utf8.h"

namespace korvale_desktop::canvas::surface::layer_chip {

namespace tf = ui_kit::text_field;
using X = gui::Cx<CanvasSurface>;

void LayerChipOverlay::open_form(CanvasSurface& s, gui::Window& window, X& cx) {
  menu_open = false;
  const auto pal = s.document()->palette();
  NewLayerForm form;
  form.focus = cx.focus_handle();
  form.name = cx.create<tf::TextField>(fmt::format("Layer {}", chips_shown(s).size()), kLayerNameLimit, pal, 13.f);
  form.name.update(cx.app(), [](tf::TextField& f, gui::Cx<tf::TextField>&) { f.with_label("Layer name").tab_stop(); });
  form.branch = cx.create<tf::TextField>("", kBranchLimit, pal, 13.f);
  form.branch.update(cx.app(), [](tf::TextField& f, gui::Cx<tf::TextField>&) { f.with_label("Branch").tab_stop(); });
  for (const auto& field : {form.name, form.branch}) {
    form.subscriptions.push_back(
        gui::subscribe_in(cx, window, field, [](CanvasSurface& s, const tf::TextFieldEvent& e, gui::Window& w, X& cx) {
          s.layers().form_event(s, e, w, cx);
        }));
  }
  window.focus(form.name.read(cx.app()).focus_handle);
  // A form open before is dropped with its fields and subscriptions.
  new_form = std::move(form);
  cx.notify();
}

void LayerChipOverlay::form_event(CanvasSurface& s, const tf::TextFieldEvent& e, gui::Window& window, X& cx) {
  switch (e.kind) {
    case tf::TextFieldEvent::Submit:
      finish_form(s, window, cx);
      return;
    case tf::TextFieldEvent::Cancel:
      cancel_form(s, window, cx);
      return;
    case tf::TextFieldEvent::Changed:
      cx.notify();  // the branch hint follows the text
      return;
    case tf::TextFieldEvent::SubmitAlt:
      return;
  }
}

void LayerChipOverlay::finish_form(CanvasSurface& s, gui::Window& window, X& cx) {
  if (!new_form) return;
  const NewLayerForm form = std::move(*new_form);
  new_form.reset();
  window.focus(s.canvas_focus);
  const std::string name(text::trim(form.name.read(cx.app()).state.text));
  const std::string branch(text::trim(form.branch.read(cx.app()).state.text));
  if (name.empty()) {
    s.notice = "A layer needs a name";
    cx.notify();
    return;
  }
  act(s, LayerAction{layer_action::Create{name, branch}}, cx);
}

void LayerChipOverlay::cancel_form(CanvasSurface& s, gui::Window& window, X& cx) {
  if (!new_form) return;
  new_form.reset();
  window.focus(s.canvas_focus);
  cx.notify();
}

std::string new_layer_hint(std::string_view branch) {
  const std::string_view trimmed = text::trim(branch);
  if (trimmed.empty()) return "Empty: Korvale makes a korvale/\u2026 branch for it";
  return fmt::format("If {} exists it is checked out; otherwise it is created here", trimmed);
}

}  // namespace korvale_desktop::canvas::surface::layer_chip

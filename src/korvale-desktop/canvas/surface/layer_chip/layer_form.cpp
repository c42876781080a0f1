// The new-layer form: the name and the optional branch of a layer made
// from the active one. The form checks only that the name is not blank;
// everything else is the workbench's, which answers with notices.
#include <fmt/format.h>

#include "korvale-desktop/canvas/surface/layer_chip/layer_chip_overlay.h"
#include "korvale-desktop/canvas/surface/ports/document_port.h"
#include "platform/text/utf8.h"

namespace korvale_desktop::canvas::surface::layer_chip {

namespace tf = ui_kit::text_field;

void LayerChipOverlay::open_form(gui::Window& window, gui::App& app) {
  menu_open = false;
  const auto pal = document_->palette();
  NewLayerForm form;
  form.focus = app.focus_handle();
  form.name = app.create<tf::TextField>(fmt::format("Layer {}", chips_shown().size()), kLayerNameLimit, pal, 13.f);
  form.name.update(app, [](tf::TextField& f, gui::Cx<tf::TextField>&) { f.with_label("Layer name"); });
  form.branch = app.create<tf::TextField>("", kBranchLimit, pal, 13.f);
  form.branch.update(app, [](tf::TextField& f, gui::Cx<tf::TextField>&) { f.with_label("Branch"); });
  // The fields' events, while the window is there, reach the form through
  // the surface.
  for (const auto& field : {form.name, form.branch}) {
    form.subscriptions.push_back(
        app.subscribe_raw(field.id(), typeid(tf::TextFieldEvent),
                          [reach = reach, win = &window, alive = window.liveness()](const void* event, gui::App& app) {
                            if (alive.expired() || !reach) return;
                            const auto& e = *static_cast<const tf::TextFieldEvent*>(event);
                            reach([&](LayerChipOverlay& o) { return o.form_event(e, *win, app); }, *win, app);
                          }));
  }
  window.focus(form.name.read(app).focus_handle);
  // A form open before is dropped with its fields and subscriptions.
  new_form = std::move(form);
}

std::optional<LayerChipEvent> LayerChipOverlay::form_event(const tf::TextFieldEvent& e, gui::Window& window,
                                                           gui::App& app) {
  switch (e.kind) {
    case tf::TextFieldEvent::Submit:
      return finish_form(window, app);
    case tf::TextFieldEvent::Cancel:
      cancel_form(window);
      return std::nullopt;
    case tf::TextFieldEvent::Changed:  // the branch hint follows the text
    case tf::TextFieldEvent::SubmitAlt:
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<LayerChipEvent> LayerChipOverlay::finish_form(gui::Window& window, gui::App& app) {
  if (!new_form) return std::nullopt;
  const NewLayerForm form = std::move(*new_form);
  new_form.reset();
  window.focus(canvas_focus);
  const std::string name(text::trim(form.name.read(app).state.text));
  const std::string branch(text::trim(form.branch.read(app).state.text));
  if (name.empty()) return FormRefused{"A layer needs a name"};
  menu_open = false;
  return LayerAction{layer_action::Create{name, branch}};
}

void LayerChipOverlay::cancel_form(gui::Window& window) {
  if (!new_form) return;
  new_form.reset();
  window.focus(canvas_focus);
}

std::string new_layer_hint(std::string_view branch) {
  const std::string_view trimmed = text::trim(branch);
  if (trimmed.empty()) return "Empty: Korvale makes a korvale/\u2026 branch for it";
  return fmt::format("If {} exists it is checked out; otherwise it is created here", trimmed);
}

}  // namespace korvale_desktop::canvas::surface::layer_chip

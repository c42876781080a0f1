// The canvas surface's side of editing a label's or text block's words: it
// makes the multi-line field when the document port starts an edit, hands
// the field's text to the port as it changes, ends the edit on Enter or
// Escape, and draws the field over the node where the canvas shows it.
#include "korvale-desktop/canvas/surface/rename/words.h"
#include "app_core/canvas/field_place.h"
#include "korvale-desktop/canvas/surface/ports/document_port.h"
#include "korvale-desktop/canvas/surface/ports/words_port.h"
#include "ui_kit/color.h"
#include "ui_tokens/radii.h"

namespace korvale_desktop::canvas::surface::rename {

namespace taf = ui_kit::text_area_field;

void Words::start(model::NodeId node) {
  if (port_) port_->start_words(node);
}

std::optional<Ended> Words::event(const taf::TextAreaEvent& e, gui::Window& window) {
  // A field is open only over an edit the words port began.
  WordsPort& words = *port_;
  switch (e.kind) {
    case taf::TextAreaEvent::Changed:
      words.edit_words(e.text);
      return std::nullopt;
    case taf::TextAreaEvent::Submitted:
      words.edit_words(e.text);
      return end(words.finish_words(), window);
    case taf::TextAreaEvent::Cancelled:
      words.cancel_words();
      return end(std::nullopt, window);
    case taf::TextAreaEvent::ListKey:
    case taf::TextAreaEvent::SelectionChanged:
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<Ended> Words::finish_on_press(gui::Window& window) {
  if (!port_ || !port_->words_edit()) return std::nullopt;
  return end(port_->finish_words(), window);
}

Ended Words::end(std::optional<std::string> refused, gui::Window& window) {
  subscription = {};
  words_field.reset();
  window.focus(canvas_focus);
  return Ended{std::move(refused)};
}

std::optional<gui::Element> Words::view(const std::optional<gui::Bounds>& area, gui::Window& window, gui::App& app) {
  const std::optional<WordsShown> shown = port_ ? port_->words_edit() : std::nullopt;
  const model::StoredNode* node = shown ? document_->session().core.document().find_node(shown->node) : nullptr;
  if (shown && node == nullptr) {
    // The node went (an undo, an agent's change): so does its edit.
    port_->cancel_words();
  }
  if (node == nullptr) {
    if (words_field) {
      // Ended behind the surface's back: the field goes, the canvas takes
      // the keyboard again.
      subscription = {};
      words_field.reset();
      window.focus(canvas_focus);
    }
    return std::nullopt;
  }
  if (!words_field || serial != shown->serial) {
    // One field per edit: a new start replaces the field with its text.
    auto field = app.create<taf::TextAreaField>(shown->text, shown->rows, document_->palette(), kWordsFieldTextSize);
    field.update(app, [&](taf::TextAreaField& f, gui::Cx<taf::TextAreaField>&) { f.with_label(shown->label); });
    // The field's text and keys, while the window is there, reach the edit
    // through the surface.
    subscription =
        app.subscribe_raw(field.id(), typeid(taf::TextAreaEvent),
                          [reach = reach, win = &window, alive = window.liveness()](const void* event, gui::App& app) {
                            if (alive.expired() || !reach) return;
                            const auto& e = *static_cast<const taf::TextAreaEvent*>(event);
                            reach([&](Words& w) { return w.event(e, *win); }, *win, app);
                          });
    words_field = field;
    serial = shown->serial;
    window.focus(field.read(app).focus_handle);
  }
  if (!area) return std::nullopt;
  const auto& c = document_->controller();
  const app_core::Rect live = c.preview_rect(node->id, {node->x, node->y, node->width, node->height});
  const auto place = app_core::canvas::field_place::words_field(live, c.camera);
  const auto pal = document_->palette();
  gui::Block box;
  box.id("words-edit")
      .occlude()
      .absolute()
      .left(place.left)
      .top(place.top)
      .width(place.width)
      .key_context("Modal")
      .padding(4)
      .radius(ui_tokens::radii().sm)
      .border(1, ui_kit::color(pal.accent))
      .background(ui_kit::color(pal.input))
      // A press inside the field is the field's; a press on the canvas
      // around it ends the edit.
      .on_mouse_down(gui::MouseButton::Left,
                     [](const gui::MouseDownEvent&, gui::Window& w, gui::App&) { w.stop_propagation(); })
      .child(gui::view(*words_field));
  return box;
}

}  // namespace korvale_desktop::canvas::surface::rename

// The canvas surface's side of editing a label's or text block's words: it
// makes the multi-line field when the document port starts an edit, hands
// the field's text to the port as it changes, ends the edit on Enter or
// Escape, and draws the field over the node where the canvas shows it.
#include "app_core/canvas/field_place.h"
#include "korvale-desktop/canvas/surface/surface.h"
#include "ui_kit/color.h"
#include "ui_tokens/radii.h"

namespace korvale_desktop::canvas::surface {

namespace taf = ui_kit::text_area_field;

void CanvasSurface::start_words(model::NodeId node, gui::Cx<CanvasSurface>& cx) {
  if (ports_.words) ports_.words->start_words(node);
  cx.notify();
}

void CanvasSurface::words_event(const taf::TextAreaEvent& e, gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  // A field is open only over an edit the words port began.
  WordsPort& words = *ports_.words;
  switch (e.kind) {
    case taf::TextAreaEvent::Changed:
      words.edit_words(e.text);
      return;
    case taf::TextAreaEvent::Submitted:
      words.edit_words(e.text);
      if (auto refused = words.finish_words()) notice = *refused;
      return end_words(window, cx);
    case taf::TextAreaEvent::Cancelled:
      words.cancel_words();
      return end_words(window, cx);
    case taf::TextAreaEvent::ListKey:
    case taf::TextAreaEvent::SelectionChanged:
      return;
  }
}

bool CanvasSurface::finish_words_on_press(gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  if (!ports_.words || !ports_.words->words_edit()) return false;
  if (auto refused = ports_.words->finish_words()) notice = *refused;
  end_words(window, cx);
  return true;
}

void CanvasSurface::end_words(gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  words_subscription = {};
  words_field.reset();
  window.focus(canvas_focus);
  apply({}, cx);
}

std::optional<gui::Element> CanvasSurface::words_overlay(gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  const std::optional<WordsShown> shown = ports_.words ? ports_.words->words_edit() : std::nullopt;
  const model::StoredNode* node = shown ? document_->session().core.document().find_node(shown->node) : nullptr;
  if (shown && node == nullptr) {
    // The node went (an undo, an agent's change): so does its edit.
    ports_.words->cancel_words();
  }
  if (node == nullptr) {
    if (words_field) {
      // Ended behind the surface's back: the field goes, the canvas takes
      // the keyboard again.
      words_subscription = {};
      words_field.reset();
      window.focus(canvas_focus);
    }
    return std::nullopt;
  }
  if (!words_field || words_serial != shown->serial) {
    // One field per edit: a new start replaces the field with its text.
    auto field = cx.create<taf::TextAreaField>(shown->text, shown->rows, document_->palette(), kWordsFieldTextSize);
    field.update(cx.app(), [&](taf::TextAreaField& f, gui::Cx<taf::TextAreaField>&) { f.with_label(shown->label); });
    words_subscription = gui::subscribe_in(cx, window, field,
                                           [](CanvasSurface& s, const taf::TextAreaEvent& e, gui::Window& w,
                                              gui::Cx<CanvasSurface>& cx) { s.words_event(e, w, cx); });
    words_field = field;
    words_serial = shown->serial;
    window.focus(field.read(cx.app()).focus_handle);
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

}  // namespace korvale_desktop::canvas::surface

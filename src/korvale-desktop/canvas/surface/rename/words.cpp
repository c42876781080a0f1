// The canvas surface's side of editing a label's or text block's words: it
// makes the multi-line field when the document port starts an edit, hands
// the field's text to the port as it changes, ends the edit on Enter or
// Escape, and draws the field over the node where the canvas shows it.
#include "korvale-desktop/canvas/surface/rename/words.h"
#include "app_core/canvas/field_place.h"
#include "korvale-desktop/canvas/surface/surface.h"
#include "ui_kit/color.h"
#include "ui_tokens/radii.h"

namespace korvale_desktop::canvas::surface::rename {

namespace taf = ui_kit::text_area_field;

void Words::start(CanvasSurface& s, model::NodeId node, gui::Cx<CanvasSurface>& cx) {
  if (s.ports().words) s.ports().words->start_words(node);
  cx.notify();
}

void Words::event(CanvasSurface& s, const taf::TextAreaEvent& e, gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  // A field is open only over an edit the words port began.
  WordsPort& words = *s.ports().words;
  switch (e.kind) {
    case taf::TextAreaEvent::Changed:
      words.edit_words(e.text);
      return;
    case taf::TextAreaEvent::Submitted:
      words.edit_words(e.text);
      if (auto refused = words.finish_words()) s.notice = *refused;
      return end(s, window, cx);
    case taf::TextAreaEvent::Cancelled:
      words.cancel_words();
      return end(s, window, cx);
    case taf::TextAreaEvent::ListKey:
    case taf::TextAreaEvent::SelectionChanged:
      return;
  }
}

bool Words::finish_on_press(CanvasSurface& s, gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  if (!s.ports().words || !s.ports().words->words_edit()) return false;
  if (auto refused = s.ports().words->finish_words()) s.notice = *refused;
  end(s, window, cx);
  return true;
}

void Words::end(CanvasSurface& s, gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  subscription = {};
  words_field.reset();
  window.focus(s.canvas_focus);
  s.apply({}, cx);
}

std::optional<gui::Element> Words::view(CanvasSurface& s, gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  const std::optional<WordsShown> shown = s.ports().words ? s.ports().words->words_edit() : std::nullopt;
  const model::StoredNode* node = shown ? s.document()->session().core.document().find_node(shown->node) : nullptr;
  if (shown && node == nullptr) {
    // The node went (an undo, an agent's change): so does its edit.
    s.ports().words->cancel_words();
  }
  if (node == nullptr) {
    if (words_field) {
      // Ended behind the surface's back: the field goes, the canvas takes
      // the keyboard again.
      subscription = {};
      words_field.reset();
      window.focus(s.canvas_focus);
    }
    return std::nullopt;
  }
  if (!words_field || serial != shown->serial) {
    // One field per edit: a new start replaces the field with its text.
    auto field = cx.create<taf::TextAreaField>(shown->text, shown->rows, s.document()->palette(), kWordsFieldTextSize);
    field.update(cx.app(), [&](taf::TextAreaField& f, gui::Cx<taf::TextAreaField>&) { f.with_label(shown->label); });
    subscription = gui::subscribe_in(cx, window, field,
                                     [](CanvasSurface& s, const taf::TextAreaEvent& e, gui::Window& w,
                                        gui::Cx<CanvasSurface>& cx) { s.words().event(s, e, w, cx); });
    words_field = field;
    serial = shown->serial;
    window.focus(field.read(cx.app()).focus_handle);
  }
  if (!s.area) return std::nullopt;
  const auto& c = s.document()->controller();
  const app_core::Rect live = c.preview_rect(node->id, {node->x, node->y, node->width, node->height});
  const auto place = app_core::canvas::field_place::words_field(live, c.camera);
  const auto pal = s.document()->palette();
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

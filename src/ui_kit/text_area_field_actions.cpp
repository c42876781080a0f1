/*
 * Turns key presses into edits and events of a TextAreaField. bind_keys maps keystrokes to
 * actions, and add_action_handlers attaches the code that answers them to the field's element.
 * Plain buffer operations go through op, so TextAreaField::edit compares the buffer before and
 * after and reports what moved. Handlers that need the clipboard, the painted rows, a mode flag or
 * an event of their own go through on, and must call edit themselves when they change the buffer.
 */
#include "ui_kit/text_area_field_actions.h"

#include "ui_kit/text_area_field.h"

namespace ui_kit::text_area_field {

namespace {

using Cx = gui::Cx<TextAreaField>;
using Area = text_area::TextArea;

// A is named at the call and fn is a plain function pointer, so only lambdas without captures fit.
// Whatever a handler needs has to come from its three arguments.
template <typename A>
void on(gui::Block& el, Cx& cx, void (*fn)(TextAreaField&, gui::Window&, Cx&)) {
  el.on_action<A>(cx.listener([fn](TextAreaField& f, const A&, gui::Window& w, Cx& c) { fn(f, w, c); }));
}

// One buffer operation, reported the usual way.
template <typename A, typename Op>
void op(gui::Block& el, Cx& cx, Op o) {
  // The listener keeps its own copy of o and may run long after op has returned, so an operation
  // must not capture references to locals.
  el.on_action<A>(cx.listener([o](TextAreaField& f, const A&, gui::Window&, Cx& c) { f.edit(c, o); }));
}

// Moves the caret to an offset that the caller has already made valid; nothing is clamped here.
// With anchor 2 and cursor 5, going to 9 gives the selection 2 to 9 when extend is set, and an
// empty one at 9 otherwise.
void place(Area& a, uint64_t to, bool extend) {
  a.goal_column.reset();
  a.cursor = to;
  if (!extend) a.anchor = to;
}

}  // namespace

void add_action_handlers(gui::Block& el, Cx& cx) {
  op<Left>(el, cx, [](Area& a) { a.left(false); });
  op<Right>(el, cx, [](Area& a) { a.right(false); });
  op<SelectLeft>(el, cx, [](Area& a) { a.left(true); });
  op<SelectRight>(el, cx, [](Area& a) { a.right(true); });
  op<WordLeft>(el, cx, [](Area& a) { place(a, text_area::word_left_of(a.text, a.cursor), false); });
  op<WordRight>(el, cx, [](Area& a) { place(a, text_area::word_right_of(a.text, a.cursor), false); });
  op<SelectWordLeft>(el, cx, [](Area& a) { place(a, text_area::word_left_of(a.text, a.cursor), true); });
  op<SelectWordRight>(el, cx, [](Area& a) { place(a, text_area::word_right_of(a.text, a.cursor), true); });
  on<Up>(el, cx, [](TextAreaField& f, gui::Window&, Cx& c) {
    // While the owner shows a list, plain Up and Down go to it and the caret stays. SelectUp and
    // SelectDown don't look at list_keys and still move.
    if (f.list_keys) return c.emit(TextAreaEvent{TextAreaEvent::ListKey, {}, ListNav::Up});
    f.vertical(false, false, c);
  });
  on<Down>(el, cx, [](TextAreaField& f, gui::Window&, Cx& c) {
    if (f.list_keys) return c.emit(TextAreaEvent{TextAreaEvent::ListKey, {}, ListNav::Down});
    f.vertical(true, false, c);
  });
  on<SelectUp>(el, cx, [](TextAreaField& f, gui::Window&, Cx& c) { f.vertical(false, true, c); });
  on<SelectDown>(el, cx, [](TextAreaField& f, gui::Window&, Cx& c) { f.vertical(true, true, c); });
  op<Home>(el, cx, [](Area& a) { a.home(false); });
  op<End>(el, cx, [](Area& a) { a.end(false); });
  op<SelectHome>(el, cx, [](Area& a) { a.home(true); });
  op<SelectEnd>(el, cx, [](Area& a) { a.end(true); });
  op<DocStart>(el, cx, [](Area& a) { place(a, 0, false); });
  op<DocEnd>(el, cx, [](Area& a) { place(a, a.text.size(), false); });
  op<SelectAll>(el, cx, [](Area& a) { a.select_all(); });
  on<Copy>(el, cx, [](TextAreaField& f, gui::Window&, Cx& c) {
    auto [s, e] = f.area.selection();
    // An empty selection leaves the clipboard's content as it was. Offsets are bytes: a selection
    // from 3 to 7 copies four.
    if (s != e) c.app().write_clipboard(gui::ClipboardItem{.text = f.area.text.substr(s, e - s)});
  });
  on<Cut>(el, cx, [](TextAreaField& f, gui::Window&, Cx& c) {
    auto [s, e] = f.area.selection();
    if (s == e) return;
    std::string removed;
    // The cut runs inside edit so that the change is reported; removed carries the text out for
    // the clipboard.
    f.edit(c, [&](Area& a) { removed = a.cut(); });
    c.app().write_clipboard(gui::ClipboardItem{.text = removed});
  });
  on<Paste>(el, cx, [](TextAreaField& f, gui::Window&, Cx& c) {
    auto item = c.app().read_clipboard();
    // Returns before edit when the clipboard holds no text, so the selection isn't replaced.
    if (!item || !item->text) return;
    f.edit(c, [&](Area& a) { a.insert(*item->text); });
  });
  op<Undo>(el, cx, [](Area& a) { a.undo(); });
  op<Redo>(el, cx, [](Area& a) { a.redo(); });
  op<Backspace>(el, cx, [](Area& a) { a.backspace(); });
  op<Delete>(el, cx, [](Area& a) { a.del(); });
  op<DeleteWordBack>(el, cx, [](Area& a) { a.delete_word_back(); });
  op<DeleteWordForward>(el, cx, [](Area& a) { a.delete_word_forward(); });
  op<Newline>(el, cx, [](Area& a) { a.newline(); });
  on<Submit>(el, cx, [](TextAreaField& f, gui::Window&, Cx& c) {
    // Comes before the mode checks so that a composition still in progress is part of the text in
    // each of them. List mode is then tested before paragraph mode: with both on, Enter accepts
    // the list entry and adds no line break.
    f.edit(c, [](Area& a) { a.commit_marked(); });
    if (f.list_keys) return c.emit(TextAreaEvent{TextAreaEvent::ListKey, {}, ListNav::Accept});
    if (f.paragraphs) return f.edit(c, [](Area& a) { a.newline(); });
    f.emit_text(c, TextAreaEvent::Submitted);
  });
  on<SubmitFromParagraphs>(el, cx, [](TextAreaField& f, gui::Window& w, Cx& c) {
    // Outside paragraph mode the action is passed on, so an enclosing element can use the same key
    // for its own submit.
    if (!f.paragraphs) return w.propagate();
    f.edit(c, [](Area& a) { a.commit_marked(); });
    f.emit_text(c, TextAreaEvent::Submitted);
  });
  on<Cancel>(el, cx, [](TextAreaField& f, gui::Window&, Cx& c) {
    if (f.list_keys) return c.emit(TextAreaEvent{TextAreaEvent::ListKey, {}, ListNav::Dismiss});
    c.emit(TextAreaEvent{TextAreaEvent::Cancelled, {}});
  });
}

// There are 33 bindings for 32 actions because Redo has two keys. All carry the same context, so
// the keys keep other meanings elsewhere.
void bind_keys(gui::App& app) {
  const std::string word = "ctrl";
  const std::string ctx = "TextAreaField";
  (void)app.bind_keys({
      {"backspace", Backspace{}, ctx},
      {"delete", Delete{}, ctx},
      {word + "-backspace", DeleteWordBack{}, ctx},
      {word + "-delete", DeleteWordForward{}, ctx},
      {"left", Left{}, ctx},
      {"right", Right{}, ctx},
      {"shift-left", SelectLeft{}, ctx},
      {"shift-right", SelectRight{}, ctx},
      {word + "-left", WordLeft{}, ctx},
      {word + "-right", WordRight{}, ctx},
      {word + "-shift-left", SelectWordLeft{}, ctx},
      {word + "-shift-right", SelectWordRight{}, ctx},
      {"up", Up{}, ctx},
      {"down", Down{}, ctx},
      {"shift-up", SelectUp{}, ctx},
      {"shift-down", SelectDown{}, ctx},
      {"home", Home{}, ctx},
      {"end", End{}, ctx},
      {"shift-home", SelectHome{}, ctx},
      {"shift-end", SelectEnd{}, ctx},
      {"secondary-home", DocStart{}, ctx},
      {"secondary-end", DocEnd{}, ctx},
      {"secondary-a", SelectAll{}, ctx},
      {"secondary-c", Copy{}, ctx},
      {"secondary-x", Cut{}, ctx},
      {"secondary-v", Paste{}, ctx},
      {"secondary-z", Undo{}, ctx},
      {"secondary-shift-z", Redo{}, ctx},
      {"ctrl-y", Redo{}, ctx},
      {"enter", Submit{}, ctx},
      {"secondary-enter", SubmitFromParagraphs{}, ctx},
      {"shift-enter", Newline{}, ctx},
      {"escape", Cancel{}, ctx},
  });
}

}  // namespace ui_kit::text_area_field

#include "ui_kit/text_field_actions.h"

#include "ui_kit/text_field.h"
#include "ui_kit/unicode.h"

namespace ui_kit::text_field {

namespace u = unicode;

namespace {

using Cx = gui::Cx<TextField>;

void collapse(text_edit::EditState& s) { s.anchor = s.cursor; }

// Moves only: the text stays, so nothing is emitted.
template <typename Fn>
void move(TextField& f, Cx& cx, Fn&& fn) {
  fn(f.state);
  cx.notify();
}

// Deletes the selection, or first extends it by `reach` from the caret.
template <typename Reach>
void delete_with(TextField& f, Cx& cx, Reach&& reach) {
  f.edit(cx, [&] {
    auto& s = f.state;
    if (s.selection().empty()) s.anchor = reach(s);
    s.replace(std::nullopt, "");
  });
}

template <typename A>
void on(gui::Block& el, Cx& cx, void (*fn)(TextField&, gui::Window&, Cx&)) {
  el.on_action<A>(cx.listener([fn](TextField& f, const A&, gui::Window& w, Cx& c) { fn(f, w, c); }));
}

}  // namespace

void add_action_handlers(gui::Block& el, Cx& cx) {
  on<Backspace>(el, cx, [](TextField& f, gui::Window&, Cx& c) {
    delete_with(f, c, [](auto& s) { return u::prev(s.text, s.cursor); });
  });
  on<Delete>(el, cx, [](TextField& f, gui::Window&, Cx& c) {
    delete_with(f, c, [](auto& s) { return u::next(s.text, s.cursor); });
  });
  on<DeleteWordBack>(el, cx, [](TextField& f, gui::Window&, Cx& c) {
    delete_with(f, c, [](auto& s) { return text_edit::EditState::word_left_of(s.text, s.cursor); });
  });
  on<Left>(el, cx, [](TextField& f, gui::Window&, Cx& c) {
    move(f, c, [](auto& s) {
      s.cursor = s.selection().empty() ? u::prev(s.text, s.cursor) : s.selection().start;
      collapse(s);
    });
  });
  on<Right>(el, cx, [](TextField& f, gui::Window&, Cx& c) {
    move(f, c, [](auto& s) {
      s.cursor = s.selection().empty() ? u::next(s.text, s.cursor) : s.selection().end;
      collapse(s);
    });
  });
  on<SelectLeft>(el, cx, [](TextField& f, gui::Window&, Cx& c) {
    move(f, c, [](auto& s) { s.cursor = u::prev(s.text, s.cursor); });
  });
  on<SelectRight>(el, cx, [](TextField& f, gui::Window&, Cx& c) {
    move(f, c, [](auto& s) { s.cursor = u::next(s.text, s.cursor); });
  });
  on<WordLeft>(el, cx, [](TextField& f, gui::Window&, Cx& c) {
    move(f, c, [](auto& s) {
      s.cursor = text_edit::EditState::word_left_of(s.text, s.cursor);
      collapse(s);
    });
  });
  on<WordRight>(el, cx, [](TextField& f, gui::Window&, Cx& c) {
    move(f, c, [](auto& s) {
      s.cursor = text_edit::EditState::word_right_of(s.text, s.cursor);
      collapse(s);
    });
  });
  on<SelectWordLeft>(el, cx, [](TextField& f, gui::Window&, Cx& c) {
    move(f, c, [](auto& s) { s.cursor = text_edit::EditState::word_left_of(s.text, s.cursor); });
  });
  on<SelectWordRight>(el, cx, [](TextField& f, gui::Window&, Cx& c) {
    move(f, c, [](auto& s) { s.cursor = text_edit::EditState::word_right_of(s.text, s.cursor); });
  });
  on<Home>(el, cx, [](TextField& f, gui::Window&, Cx& c) { move(f, c, [](auto& s) { s.cursor = s.anchor = 0; }); });
  on<End>(el, cx,
          [](TextField& f, gui::Window&, Cx& c) { move(f, c, [](auto& s) { s.cursor = s.anchor = s.text.size(); }); });
  on<SelectHome>(el, cx, [](TextField& f, gui::Window&, Cx& c) { move(f, c, [](auto& s) { s.cursor = 0; }); });
  on<SelectEnd>(el, cx,
                [](TextField& f, gui::Window&, Cx& c) { move(f, c, [](auto& s) { s.cursor = s.text.size(); }); });
  on<SelectAll>(el, cx, [](TextField& f, gui::Window&, Cx& c) {
    move(f, c, [](auto& s) {
      s.anchor = 0;
      s.cursor = s.text.size();
    });
  });
  on<Copy>(el, cx, [](TextField& f, gui::Window&, Cx& c) {
    auto r = f.state.selection();
    if (f.masked || r.empty()) return;
    c.app().write_clipboard(gui::ClipboardItem{.text = f.state.text.substr(r.start, r.end - r.start)});
  });
  on<Cut>(el, cx, [](TextField& f, gui::Window&, Cx& c) {
    if (f.masked) return;
    std::string removed;
    f.edit(c, [&] { removed = f.state.cut(); });
    if (!removed.empty()) c.app().write_clipboard(gui::ClipboardItem{.text = removed});
  });
  on<Paste>(el, cx, [](TextField& f, gui::Window&, Cx& c) {
    auto item = c.app().read_clipboard();
    if (!item || !item->text) return;
    f.edit(c, [&] { f.state.replace(std::nullopt, *item->text); });
  });
  on<Submit>(el, cx, [](TextField& f, gui::Window&, Cx& c) {
    c.emit(TextFieldEvent{TextFieldEvent::Submit, f.state.text});
  });
  on<SubmitAlt>(el, cx, [](TextField& f, gui::Window&, Cx& c) {
    c.emit(TextFieldEvent{TextFieldEvent::SubmitAlt, f.state.text});
  });
  on<Cancel>(el, cx, [](TextField&, gui::Window&, Cx& c) { c.emit(TextFieldEvent{TextFieldEvent::Cancel, {}}); });
}

void bind_keys(gui::App& app) {
  const std::string word = "ctrl";
  const std::string ctx = "TextField";
  (void)app.bind_keys({
      {"backspace", Backspace{}, ctx},
      {"delete", Delete{}, ctx},
      {word + "-backspace", DeleteWordBack{}, ctx},
      {"left", Left{}, ctx},
      {"right", Right{}, ctx},
      {"shift-left", SelectLeft{}, ctx},
      {"shift-right", SelectRight{}, ctx},
      {word + "-left", WordLeft{}, ctx},
      {word + "-right", WordRight{}, ctx},
      {word + "-shift-left", SelectWordLeft{}, ctx},
      {word + "-shift-right", SelectWordRight{}, ctx},
      {"home", Home{}, ctx},
      {"end", End{}, ctx},
      {"shift-home", SelectHome{}, ctx},
      {"shift-end", SelectEnd{}, ctx},
      {"secondary-a", SelectAll{}, ctx},
      {"secondary-c", Copy{}, ctx},
      {"secondary-x", Cut{}, ctx},
      {"secondary-v", Paste{}, ctx},
      {"enter", Submit{}, ctx},
      {"shift-enter", SubmitAlt{}, ctx},
      {"escape", Cancel{}, ctx},
  });
}

}  // namespace ui_kit::text_field

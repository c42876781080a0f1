// The single-line text input of every sheet, dialog and prompt: a view
// held as an entity. Its owner creates it, subscribes to its events,
// focuses it and reads `state.text`; the field edits, paints, answers the
// mouse, the clipboard and the input method by itself.
//
//   field_ = cx.create<TextField>("", 64, palette, 13.f);
//   field_.update(app, [](TextField& f, auto&) { f.with_label("Name"); });
//   sub_ = cx.subscribe(field_, [](Owner& o, const TextFieldEvent& e, auto& cx) {
//     if (e.kind == TextFieldEvent::Submit) o.save(e.text);
//   });
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/gui/window.h"
#include "ui_kit/text_edit.h"
#include "ui_tokens/palette.h"

namespace ui_kit::text_field {

struct TextFieldEvent {
  enum Kind {
    Submit,
    SubmitAlt,
    Changed,
    Cancel
  } kind;
  std::string text;  // the whole text (none for Cancel)
  bool is_submit() const { return kind == Submit; }
  bool is_cancel() const { return kind == Cancel; }
  friend bool operator==(const TextFieldEvent&, const TextFieldEvent&) = default;
};

// The line and content bounds of the last paint. A line wider than the
// field is shifted left by `scroll` so that the caret stays in view, and
// nothing of it is painted outside the bounds.
struct FieldLayout {
  std::shared_ptr<const gui::ShapedLine> line;
  gui::Bounds bounds;
  float scroll = 0;
  // The window x of a displayed offset.
  float x_of(uint64_t offset) const { return bounds.left() - scroll + line->x_for_index(offset); }
};

class TextField : public gui::Emits<TextFieldEvent> {
 public:
  TextField(gui::Cx<TextField>& cx, std::string_view text, uint64_t max_chars, const ui_tokens::Palette& palette,
            float font_size);

  // Sets the accessible name and the placeholder.
  TextField& with_label(std::string label);

  // Replaces the whole text and selects it.
  void set_text(std::string_view text, gui::Cx<TextField>& cx);
  // Removes the whole text and returns it.
  std::string take_text(gui::Cx<TextField>& cx);
  // The text offset under a window x; nothing before the first paint.
  std::optional<uint64_t> index_at(float x) const;

  gui::Element render(gui::Window& window, gui::Cx<TextField>& cx);

  // What the field shows: the text, or a bullet per character when masked.
  std::string displayed() const;
  // Displayed offset of a text offset.
  uint64_t displayed_offset(uint64_t offset) const;

  text_edit::EditState state;
  gui::FocusHandle focus_handle;
  std::string label = "Text";
  std::optional<std::string> placeholder;
  std::shared_ptr<std::optional<FieldLayout>> layout = std::make_shared<std::optional<FieldLayout>>();
  ui_tokens::Palette palette;
  float font_size;
  bool selecting = false;
  bool masked = false;

  // Runs an edit and tells the owner when the text changed; redraws.
  template <typename Fn>
  void edit(gui::Cx<TextField>& cx, Fn&& fn) {
    std::string before = state.text;
    fn();
    if (state.text != before) cx.emit(TextFieldEvent{TextFieldEvent::Changed, state.text});
    cx.notify();
  }

  // Input-method offsets (UTF-16 units of the text; characters of the
  // bullets when masked) to and from text offsets.
  uint64_t from_ime(size_t units) const;
  size_t to_ime(uint64_t offset) const;
};

// Adds the field's 22 key bindings in the context "TextField".
void bind_keys(gui::App& app);

}  // namespace ui_kit::text_field

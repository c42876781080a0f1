// The multi-line text input: a TextArea buffer with wrapping at the
// field's width, a height that grows by rows between a minimum and a
// maximum and then scrolls, the mouse, caret moves by visual row and the
// input method. It reports to its owner by TextAreaEvent.
//
//   prompt_ = cx.create<TextAreaField>("", 14, palette, 13.f);
//   prompt_.update(app, [](TextAreaField& f, auto&) {
//     f.with_min_rows(3).with_placeholder("Write a prompt").with_label("Prompt");
//   });
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gui/window.h"
#include "ui_kit/text_area.h"
#include "ui_tokens/palette.h"

namespace ui_kit::text_area_field {

enum class ListNav {
  Up,
  Down,
  Accept,
  Dismiss
};

struct TextAreaEvent {
  enum Kind {
    Submitted,
    Changed,
    Cancelled,
    ListKey,
    SelectionChanged
  } kind;
  std::string text;           // Submitted and Changed: the whole text
  ListNav nav = ListNav::Up;  // ListKey
  friend bool operator==(const TextAreaEvent&, const TextAreaEvent&) = default;
};

// One logical line as the last paint laid it out.
struct PaintedLine {
  gui::WrappedLine wrapped;
  uint64_t start = 0;  // byte offset of its first character
  float y = 0;         // top below the top of the text
};

struct Painted {
  std::vector<PaintedLine> lines;
  gui::Point origin;  // the text's top-left in window coordinates, scrolled
  unsigned rows = 0;
  float line_height = 0;
  // What the lines were laid out from, so the next paint can keep them.
  std::string text;
  float wrap_width = -1;
  float font_size = 0;
  std::string family;
};

class TextAreaField : public gui::Emits<TextAreaEvent> {
 public:
  TextAreaField(gui::Cx<TextAreaField>& cx, std::string_view text, unsigned rows, const ui_tokens::Palette& palette,
                float font_size);

  TextAreaField& with_label(std::string label);
  TextAreaField& with_placeholder(std::string placeholder);
  TextAreaField& with_min_rows(unsigned rows);
  TextAreaField& with_paragraphs();
  void set_list_keys(bool on) { list_keys = on; }

  void set_text(std::string_view text, gui::Cx<TextAreaField>& cx);
  void replace_before_cursor(uint64_t start, std::string_view text, gui::Cx<TextAreaField>& cx);
  void vertical(bool down, bool extend, gui::Cx<TextAreaField>& cx);
  // Runs one buffer operation and reports: Changed when the revision moved,
  // else SelectionChanged when the caret or selection moved; redraws.
  template <typename Fn>
  void edit(gui::Cx<TextAreaField>& cx, Fn&& fn) {
    auto rev = area.revision;
    auto before = area.selection();
    auto caret = area.cursor;
    fn(area);
    report(cx, rev, before, caret);
  }

  gui::Element render(gui::Window& window, gui::Cx<TextAreaField>& cx);

  float line_height() const;
  unsigned visible_rows() const;
  // Positions in the last paint (window coordinates), and back.
  std::optional<gui::Point> position_of(uint64_t offset) const;
  std::optional<uint64_t> offset_at(gui::Point p) const;

  text_area::TextArea area;
  gui::FocusHandle focus_handle;
  std::string label = "Text";
  std::string placeholder;
  std::shared_ptr<Painted> painted = std::make_shared<Painted>();
  ui_tokens::Palette palette;
  unsigned max_rows;
  unsigned min_rows = 1;
  unsigned scroll_row = 0;
  float font_size;
  bool paragraphs = false;
  bool dragging = false;
  bool list_keys = false;

  void report(gui::Cx<TextAreaField>& cx, uint64_t revision, std::pair<uint64_t, uint64_t> selection, uint64_t caret);
  void emit_text(gui::Cx<TextAreaField>& cx, TextAreaEvent::Kind kind) { cx.emit(TextAreaEvent{kind, area.text}); }
};

// Adds the field's 33 key bindings in the context "TextAreaField".
void bind_keys(gui::App& app);

}  // namespace ui_kit::text_area_field

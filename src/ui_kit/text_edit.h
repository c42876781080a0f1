// The editing model of the single-line text field: text, caret, selection,
// the input method's composing range and a limit in characters. It draws
// nothing. Every change from the user, the clipboard or the owner goes
// through replace(), where the single-line rules hold: CR and LF become
// spaces and the limit is never passed by what is inserted.
//
//   EditState s;
//   s.max_chars = 64;
//   s.replace(std::nullopt, "a\r\nb");  // "a  b", caret after the b
//   s.select_word_at(0);                 // "a" selected
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ui_kit::text_edit {

// Byte offsets into UTF-8 text, on character boundaries.
struct ByteRange {
  uint64_t start = 0;
  uint64_t end = 0;
  bool empty() const { return start == end; }
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

class EditState {
 public:
  std::optional<ByteRange> marked;  // composing text; never empty when present
  std::string text;
  uint64_t cursor = 0;     // the moving end of the selection
  uint64_t anchor = 0;     // the fixed end
  uint64_t max_chars = 0;  // 0: no limit

  // Start of the word left of the offset: the gap first, then the word.
  static uint64_t word_left_of(std::string_view text, uint64_t offset);
  // End of the word right of the offset: the gap first, then the word.
  static uint64_t word_right_of(std::string_view text, uint64_t offset);

  ByteRange selection() const { return {std::min(cursor, anchor), std::max(cursor, anchor)}; }
  // Selects the word (or the gap) at the offset, which may be any value.
  void select_word_at(uint64_t offset);
  // Removes the selection and returns its text.
  std::string cut();
  // Replaces the range (floored; else the composing text; else the
  // selection) by the text under the single-line rules; the caret ends
  // after the insertion and any composition ends.
  void replace(std::optional<ByteRange> range, std::string_view text);
  // The input method's composing text: the same rules as replace(), the
  // inserted text then marked (nothing marked when it is empty).
  void set_marked(std::optional<ByteRange> range, std::string_view text);

 private:
  ByteRange target(std::optional<ByteRange> range) const;
  std::string prepare(std::string_view text, ByteRange target) const;
  void put(ByteRange target, const std::string& inserted);
};

}  // namespace ui_kit::text_edit

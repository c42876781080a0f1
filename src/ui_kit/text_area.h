// The multi-line text buffer: text (LF line ends only), caret and
// selection, the input method's composing text and an undo history that
// groups typed words. It draws nothing; the text area field and the
// canvas's in-place editors drive it.
//
//   TextArea a("one\r\ntwo", /*caret_at_end=*/true);  // "one\ntwo"
//   a.insert("!");
//   a.undo();                                          // "one\ntwo" again
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ui_kit::text_area {

// CR LF and lone CR become LF; nothing else changes (bytes that are not
// UTF-8 become U+FFFD).
std::string normalize(std::string_view text);
// Start of the word left of the offset, stopping at a line start.
uint64_t word_left_of(std::string_view text, uint64_t offset);
// End of the word right of the offset, stopping before a line break.
uint64_t word_right_of(std::string_view text, uint64_t offset);
uint64_t next_boundary(std::string_view text, uint64_t offset);

struct Edit {
  std::string removed;
  std::string inserted;
  uint64_t at = 0;
  uint64_t cursor_before = 0, anchor_before = 0;
  uint64_t cursor_after = 0, anchor_after = 0;
  bool typing = false;  // may absorb the next typed character
};

struct MarkedText {
  uint64_t start = 0, end = 0;
  Edit pending;  // what the composition replaced
};

struct LineEntry {
  uint64_t start = 0;
  std::string_view text;  // without its LF; valid until the next change
};

class TextArea {
 public:
  static constexpr size_t kMaxUndo = 500;

  explicit TextArea(std::string_view text = {}, bool caret_at_end = true);

  std::string text;
  uint64_t cursor = 0;
  uint64_t anchor = 0;
  std::optional<uint64_t> goal_column;
  std::vector<Edit> undo_stack;
  std::vector<Edit> redo_stack;
  std::optional<MarkedText> marked;
  uint64_t revision = 0;

  // Queries.
  std::pair<uint64_t, uint64_t> selection() const { return {std::min(cursor, anchor), std::max(cursor, anchor)}; }
  size_t line_count() const;
  std::pair<uint64_t, uint64_t> line_range(size_t line) const;
  size_t line_of(uint64_t offset) const;
  std::vector<LineEntry> lines(size_t first, size_t count) const;
  std::pair<size_t, size_t> position() const;  // line and column of the caret
  uint64_t offset_at(size_t line, size_t column) const;
  std::string copy() const;

  // Caret and selection.
  void left(bool extend);
  void right(bool extend);
  void home(bool extend);
  void end(bool extend);
  uint64_t vertical(long delta, bool extend);
  void select_word_at(uint64_t offset);
  void select_all();

  // Edits.
  void insert(std::string_view text);
  void backspace();
  void del();  // "delete"
  void delete_word_back();
  void delete_word_forward();
  std::string cut();
  void newline();
  void tab();
  void outdent();
  void undo();
  void redo();
  void reset(std::string_view text);
  void replace(uint64_t start, uint64_t end, std::string_view text, bool typing);

  // Input-method composition.
  void set_marked(std::string_view text);
  void commit(std::string_view text);
  void commit_marked();

 private:
  void move_to(uint64_t offset, bool extend);
  // Drops both stacks when an edit no longer fits the text.
  void forget_history();
  void delete_range(uint64_t start, uint64_t end);
  std::pair<uint64_t, uint64_t> block_of_selection() const;
  void replace_block(uint64_t start, uint64_t end, const std::string& block);
};

}  // namespace ui_kit::text_area

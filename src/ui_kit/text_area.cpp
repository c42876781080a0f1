/*
 * Keeps the text as one UTF-8 string with byte offsets for caret and anchor, and finds lines by
 * scanning for LF instead of keeping an index. Edits such as insert() and tab() first close a
 * running composition with commit_marked(), then hand a range to replace(), which changes the
 * text, moves the caret and records an Edit. undo() and redo() move those records between two
 * stacks. set_marked() changes the text but records nothing until the composition ends, so
 * replace() must not run while marked is set.
 */
#include "ui_kit/text_area.h"

#include <algorithm>
#include <tuple>

#include "platform/text/utf8.h"
#include "ui_kit/unicode.h"

namespace ui_kit::text_area {

namespace u = unicode;

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Whether the text holds `expected` at `at`, as an edit being undone or
// redone must find it.
bool applies(const std::string& text, uint64_t at, const std::string& expected) {
  // The bound is tested first because compare() throws when the position lies past the end.
  return at <= text.size() && text.compare(at, expected.size(), expected) == 0;
}

}  // namespace

// Bad bytes are replaced first, then each line break becomes one LF: "a\r\nb\rc" gives "a\nb\nc".
// The result is never longer than valid, so one reserve is enough.
std::string normalize(std::string_view in) {
  std::string valid = u::valid_utf8(in);
  std::string out;
  out.reserve(valid.size());
  for (size_t i = 0; i < valid.size(); ++i) {
    if (valid[i] == '\r') {
      out += '\n';
      if (i + 1 < valid.size() && valid[i + 1] == '\n') ++i;
    } else {
      out += valid[i];
    }
  }
  return out;
}

// Skips non-word characters, then the word before them. A line break directly before p is crossed,
// a later one stops the walk: in "ab\n  cd", offset 5 goes to 3, the line's start, and offset 3
// goes on to 0.
uint64_t word_left_of(std::string_view text, uint64_t p) {
  uint64_t q = p;
  while (q > 0 && !u::is_word_char(u::char_before(text, q))) {
    if (u::char_before(text, q) == '\n' && q != p) return q;
    q = u::prev(text, q);
  }
  while (q > 0 && u::is_word_char(u::char_before(text, q))) q = u::prev(text, q);
  return q;
}

// The mirror of word_left_of(): in "ab  \ncd", offset 2 stops at 4, before the LF, and offset 4
// crosses it and ends at 7.
uint64_t word_right_of(std::string_view text, uint64_t p) {
  uint64_t q = p;
  while (q < text.size() && !u::is_word_char(u::char_at(text, q))) {
    if (text[q] == '\n' && q > p) return q;
    q = u::next(text, q);
  }
  while (q < text.size() && u::is_word_char(u::char_at(text, q))) q = u::next(text, q);
  return q;
}

uint64_t next_boundary(std::string_view text, uint64_t offset) { return u::next(text, offset); }

TextArea::TextArea(std::string_view initial, bool caret_at_end) : text(normalize(initial)) {
  cursor = anchor = caret_at_end ? text.size() : 0;
}

// An empty text has one line, and "a\n" has two.
size_t TextArea::line_count() const { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1; }

std::pair<uint64_t, uint64_t> TextArea::line_range(size_t line) const {
  uint64_t start = 0;
  for (size_t l = 0; l < line; ++l) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) return {text.size(), text.size()};
    start = nl + 1;
  }
  size_t nl = text.find('\n', start);
  return {start, nl == std::string::npos ? text.size() : nl};
}

// Counts the LFs before the offset, so an offset on an LF still belongs to the line it ends.
size_t TextArea::line_of(uint64_t offset) const {
  auto end = text.begin() + static_cast<std::ptrdiff_t>(std::min<uint64_t>(offset, text.size()));
  return static_cast<size_t>(std::count(text.begin(), end, '\n'));
}

std::vector<LineEntry> TextArea::lines(size_t first, size_t count) const {
  std::vector<LineEntry> out;
  if (count == 0 || first >= line_count()) return out;
  // Just the first start is looked up; later ones follow from the LF found, so the text is not
  // rescanned from the top for each line.
  uint64_t start = line_range(first).first;
  while (out.size() < count) {
    size_t nl = text.find('\n', start);
    uint64_t end = nl == std::string::npos ? text.size() : nl;
    out.push_back({start, std::string_view(text).substr(start, end - start)});
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return out;
}

std::pair<size_t, size_t> TextArea::position() const {
  size_t line = line_of(cursor);
  uint64_t start = line_range(line).first;
  return {line, u::count_chars(std::string_view(text).substr(start, cursor - start))};
}

uint64_t TextArea::offset_at(size_t line, size_t column) const {
  line = std::min(line, line_count() - 1);
  auto [start, end] = line_range(line);
  return start + u::byte_of_char(std::string_view(text).substr(start, end - start), column);
}

// Without a selection the caret's line is copied, with an LF added even when it is the last line.
std::string TextArea::copy() const {
  auto [s, e] = selection();
  if (s != e) return text.substr(s, e - s);
  auto [ls, le] = line_range(line_of(cursor));
  return text.substr(ls, le - ls) + "\n";
}

void TextArea::move_to(uint64_t offset, bool extend) {
  cursor = offset;
  if (!extend) anchor = offset;
}

// A selection that is not being extended collapses to its left end without a further step: with 2
// to 5 selected the caret lands on 2.
void TextArea::left(bool extend) {
  goal_column.reset();
  auto [s, e] = selection();
  if (!extend && s != e) {
    move_to(s, false);
  } else {
    move_to(u::prev(text, cursor), extend);
  }
}

void TextArea::right(bool extend) {
  goal_column.reset();
  auto [s, e] = selection();
  if (!extend && s != e) {
    move_to(e, false);
  } else {
    move_to(u::next(text, cursor), extend);
  }
}

// Goes to the first non-blank of the line, or to the line's start when already there. In "  ab"
// repeated calls from offset 4 give 2, 0, 2.
void TextArea::home(bool extend) {
  goal_column.reset();
  auto [start, end] = line_range(line_of(cursor));
  uint64_t first = start;
  while (first < end && is_blank(text[first])) ++first;
  move_to(cursor == first ? start : first, extend);
}

void TextArea::end(bool extend) {
  goal_column.reset();
  move_to(line_range(line_of(cursor)).second, extend);
}

// The column is remembered on the first vertical move and kept by the next ones, so passing
// through a short line does not lose it; other moves reset it. Up from the first line goes to
// offset 0, down from the last to the end of the text.
uint64_t TextArea::vertical(long delta, bool extend) {
  auto [line, column] = position();
  if (!goal_column) goal_column = column;
  uint64_t target;
  if (delta < 0 && line == 0) {
    target = 0;
  } else if (delta > 0 && line + 1 >= line_count()) {
    target = text.size();
  } else {
    long to = std::clamp(static_cast<long>(line) + delta, 0L, static_cast<long>(line_count()) - 1);
    target = offset_at(static_cast<size_t>(to), *goal_column);
  }
  move_to(target, extend);
  return target;
}

// Grows both ways over characters of the same kind as the one at the offset, word or non-word,
// without crossing an LF: in "ab  cd", offset 3 selects 2 to 4.
void TextArea::select_word_at(uint64_t offset) {
  uint64_t p = u::floor(text, offset);
  bool word = p < text.size() && u::is_word_char(u::char_at(text, p));
  auto same = [&](char32_t c) { return c != '\n' && u::is_word_char(c) == word; };
  uint64_t start = p, end = p;
  while (start > 0 && same(u::char_before(text, start))) start = u::prev(text, start);
  while (end < text.size() && same(u::char_at(text, end))) end = u::next(text, end);
  goal_column.reset();
  anchor = start;
  cursor = end;
}

void TextArea::select_all() {
  goal_column.reset();
  anchor = 0;
  cursor = text.size();
}

// Needs start <= end <= text.size(). The removed text and the old caret are saved before the
// change, since undo() puts back both. A new edit clears the redo stack, whose offsets belong to
// the text before it.
void TextArea::replace(uint64_t start, uint64_t end, std::string_view in, bool typing) {
  std::string removed = text.substr(start, end - start);
  uint64_t cursor_before = cursor, anchor_before = anchor;
  text.replace(start, end - start, in);
  cursor = anchor = start + in.size();
  goal_column.reset();
  ++revision;
  redo_stack.clear();
  // A typed character that starts where the last typed edit ended joins it: "c" at 5, then "a" at
  // 6, become "ca" at 5. The older cursor_before stays, so one undo removes the run and returns
  // the caret to where it began.
  if (typing && start == end && !undo_stack.empty()) {
    Edit& last = undo_stack.back();
    if (last.typing && last.at + last.inserted.size() == start) {
      last.inserted += in;
      last.cursor_after = last.anchor_after = cursor;
      return;
    }
  }
  if (undo_stack.size() >= kMaxUndo) undo_stack.erase(undo_stack.begin());
  bool has_lf = in.find('\n') != std::string_view::npos;
  undo_stack.push_back(Edit{std::move(removed), std::string(in), start, cursor_before, anchor_before, cursor, anchor,
                            typing && !has_lf});
}

void TextArea::insert(std::string_view in) {
  commit_marked();
  std::string t = normalize(in);
  // Typing means a single character that is not a space. A space or a paste therefore gets its own
  // entry and ends the run.
  bool typing = !t.empty() && u::next(t, 0) == t.size() && !text::is_space(u::char_at(t, 0));
  auto [s, e] = selection();
  replace(s, e, t, typing);
}

void TextArea::delete_range(uint64_t start, uint64_t end) {
  // An empty range is dropped, so a key with nothing to delete leaves history and revision alone.
  if (start < end) replace(start, end, "", false);
}

void TextArea::backspace() {
  commit_marked();
  auto [s, e] = selection();
  if (s != e) return delete_range(s, e);
  delete_range(u::prev(text, cursor), cursor);
}

void TextArea::del() {
  commit_marked();
  auto [s, e] = selection();
  if (s != e) return delete_range(s, e);
  delete_range(cursor, u::next(text, cursor));
}

void TextArea::delete_word_back() {
  commit_marked();
  auto [s, e] = selection();
  if (s != e) return delete_range(s, e);
  delete_range(word_left_of(text, cursor), cursor);
}

void TextArea::delete_word_forward() {
  commit_marked();
  auto [s, e] = selection();
  if (s != e) return delete_range(s, e);
  delete_range(cursor, word_right_of(text, cursor));
}

std::string TextArea::cut() {
  commit_marked();
  auto [s, e] = selection();
  if (s == e) {
    if (text.empty()) return {};
    auto [ls, le] = line_range(line_of(cursor));
    s = ls;
    // Without a selection the whole line goes together with its LF, so the lines below move up;
    // the last line has no LF to take.
    e = le < text.size() ? le + 1 : le;
    if (s == e) return {};
  }
  std::string out = text.substr(s, e - s);
  replace(s, e, "", false);
  return out;
}

void TextArea::newline() {
  commit_marked();
  auto [s, e] = selection();
  // The blanks of the caret's line; when the selection starts on an earlier
  // line (a selection made downwards), those of the line it starts on.
  uint64_t line_start = line_range(line_of(cursor)).first;
  if (s < line_start) line_start = line_range(line_of(s)).first;
  // The indent is copied up to the selection's start at most: after "    ab" the new line gets
  // four blanks, but with the caret at column 2 it gets two.
  uint64_t stop = line_start;
  while (stop < text.size() && stop < s && is_blank(text[stop])) ++stop;
  replace(s, e, "\n" + text.substr(line_start, stop - line_start), false);
}

// Widens the selection to whole lines, without the last one's LF. A line that the selection merely
// touches at its start is included.
std::pair<uint64_t, uint64_t> TextArea::block_of_selection() const {
  auto [s, e] = selection();
  return {line_range(line_of(s)).first, line_range(line_of(e)).second};
}

void TextArea::replace_block(uint64_t start, uint64_t end, const std::string& block) {
  replace(start, end, block, false);
  // replace() collapses the selection, so the block is selected again afterwards and a repeated
  // tab or outdent works on the same lines.
  anchor = start;
  cursor = start + block.size();
}

void TextArea::tab() {
  commit_marked();
  size_t tabs = 0, spaces = 0;
  // Lines that begin with a tab are weighed against those that begin with four spaces; a tie, as
  // in an empty text, gives spaces.
  for (uint64_t i = 0; i <= text.size();) {
    if (text.compare(i, 1, "\t") == 0) ++tabs;
    if (text.compare(i, 4, "    ") == 0) ++spaces;
    size_t nl = text.find('\n', i);
    if (nl == std::string::npos) break;
    i = nl + 1;
  }
  std::string unit = tabs > spaces ? "\t" : "    ";
  auto [s, e] = selection();
  if (line_of(s) == line_of(e)) return replace(s, e, unit, false);
  auto [bs, be] = block_of_selection();
  std::string out;
  // A view into text, so out must be complete before replace_block() changes it.
  std::string_view block = std::string_view(text).substr(bs, be - bs);
  size_t from = 0;
  for (;;) {
    size_t nl = block.find('\n', from);
    out += unit;
    out += block.substr(from, nl == std::string_view::npos ? std::string_view::npos : nl - from);
    if (nl == std::string_view::npos) break;
    out += '\n';
    from = nl + 1;
  }
  if (out != block) replace_block(bs, be, out);
}

// Takes one tab or up to four spaces off each touched line: "  x" loses two. When no line changes,
// nothing is recorded.
void TextArea::outdent() {
  commit_marked();
  auto [bs, be] = block_of_selection();
  std::string_view block = std::string_view(text).substr(bs, be - bs);
  std::string out;
  size_t from = 0;
  for (;;) {
    size_t nl = block.find('\n', from);
    std::string_view line = block.substr(from, nl == std::string_view::npos ? std::string_view::npos : nl - from);
    if (line.starts_with('\t')) {
      line.remove_prefix(1);
    } else {
      size_t n = 0;
      while (n < 4 && n < line.size() && line[n] == ' ') ++n;
      line.remove_prefix(n);
    }
    out += line;
    if (nl == std::string_view::npos) break;
    out += '\n';
    from = nl + 1;
  }
  if (out != block) replace_block(bs, be, out);
}

void TextArea::undo() {
  commit_marked();
  if (undo_stack.empty()) return;
  Edit e = std::move(undo_stack.back());
  undo_stack.pop_back();
  // The edit has already left its stack, so when it does not fit, it is dropped along with the
  // rest of the history.
  if (!applies(text, e.at, e.inserted)) return forget_history();
  text.replace(e.at, e.inserted.size(), e.removed);
  cursor = e.cursor_before;
  anchor = e.anchor_before;
  goal_column.reset();
  ++revision;
  redo_stack.push_back(std::move(e));
}

void TextArea::redo() {
  // A composition ends first, so the marked range never points into text
  // that the redone edit moved.
  commit_marked();
  if (redo_stack.empty()) return;
  Edit e = std::move(redo_stack.back());
  redo_stack.pop_back();
  if (!applies(text, e.at, e.removed)) return forget_history();
  text.replace(e.at, e.removed.size(), e.inserted);
  cursor = e.cursor_after;
  anchor = e.anchor_after;
  goal_column.reset();
  ++revision;
  // With typing off, the next typed character starts its own entry instead of growing the redone
  // one.
  e.typing = false;
  undo_stack.push_back(std::move(e));
}

void TextArea::forget_history() {
  undo_stack.clear();
  redo_stack.clear();
}

void TextArea::reset(std::string_view in) {
  // Line and column are read from the old text and looked up in the new one, so the caret stays
  // about where it was. History and composition are dropped because their offsets belong to the
  // old text.
  auto [line, column] = position();
  text = normalize(in);
  undo_stack.clear();
  redo_stack.clear();
  marked.reset();
  goal_column.reset();
  ++revision;
  cursor = anchor = offset_at(line, column);
}

// The first call saves the selection it replaces in pending; later calls overwrite the marked text
// and pass pending on. Composing "k" and then "ka" over a selected "xy" thus ends as one edit that
// replaces "xy".
void TextArea::set_marked(std::string_view in) {
  std::string t = normalize(in);
  uint64_t start, end;
  Edit pending;
  if (marked) {
    start = marked->start;
    end = marked->end;
    pending = std::move(marked->pending);
  } else {
    std::tie(start, end) = selection();
    pending.removed = text.substr(start, end - start);
    pending.at = start;
    pending.cursor_before = cursor;
    pending.anchor_before = anchor;
  }
  text.replace(start, end - start, t);
  cursor = anchor = start + t.size();
  ++revision;
  if (t.empty()) {
    // A composition that ends empty leaves what it replaced removed: that
    // removal is recorded, or the history would no longer fit the text.
    marked.reset();
    if (!pending.removed.empty()) {
      pending.cursor_after = pending.anchor_after = start;
      redo_stack.clear();
      undo_stack.push_back(std::move(pending));
    }
  } else {
    marked = MarkedText{start, start + t.size(), std::move(pending)};
  }
}

// Without a composition this is a plain insert(). Otherwise marked->end must be moved before
// commit_marked(), which reads the final text from that range and then clears it, hence the saved
// end.
void TextArea::commit(std::string_view in) {
  if (!marked) return insert(in);
  std::string t = normalize(in);
  text.replace(marked->start, marked->end - marked->start, t);
  marked->end = marked->start + t.size();
  uint64_t end = marked->end;
  commit_marked();
  cursor = anchor = end;
  ++revision;
}

// Turns the composition into one history entry. The text already holds the composed characters, so
// neither it nor revision changes.
void TextArea::commit_marked() {
  if (!marked) return;
  Edit e = std::move(marked->pending);
  e.inserted = text.substr(marked->start, marked->end - marked->start);
  e.cursor_after = e.anchor_after = marked->end;
  marked.reset();
  redo_stack.clear();
  undo_stack.push_back(std::move(e));
}

}  // namespace ui_kit::text_area

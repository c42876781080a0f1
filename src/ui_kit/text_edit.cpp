/*
 * Applies edits to the field's text in three steps: target() picks the range, prepare() cleans the
 * new text and cuts it to the room that range frees, and put() splices it in. The range comes
 * first because the limit depends on it. Word motion walks by whole characters from a floored
 * offset.
 */
#include "ui_kit/text_edit.h"

#include <algorithm>

#include "ui_kit/unicode.h"

namespace ui_kit::text_edit {

namespace u = unicode;

uint64_t EditState::word_left_of(std::string_view text, uint64_t offset) {
  size_t p = u::floor(text, offset);
  while (p > 0 && !u::is_word_char(u::char_before(text, p))) p = u::prev(text, p);
  while (p > 0 && u::is_word_char(u::char_before(text, p))) p = u::prev(text, p);
  return p;
}

uint64_t EditState::word_right_of(std::string_view text, uint64_t offset) {
  size_t p = u::floor(text, offset);
  while (p < text.size() && !u::is_word_char(u::char_at(text, p))) p = u::next(text, p);
  while (p < text.size() && u::is_word_char(u::char_at(text, p))) p = u::next(text, p);
  return p;
}

void EditState::select_word_at(uint64_t offset) {
  // The character before the offset decides: in "foo bar", 4 follows the space and selects 4 to 7,
  // while 3 follows an "o" and selects 0 to 7, as word_right_of() first crosses the gap.
  uint64_t p = u::floor(text, offset);
  if (p == 0) {
    anchor = 0;
    cursor = word_right_of(text, 0);
  } else if (!u::is_word_char(u::char_before(text, p))) {
    anchor = p;
    cursor = word_right_of(text, p);
  } else {
    anchor = word_left_of(text, p);
    cursor = word_right_of(text, p);
  }
}

std::string EditState::cut() {
  ByteRange r = selection();
  std::string copy = text.substr(r.start, r.end - r.start);
  // The range is passed explicitly, since without it a composition would be replaced instead of
  // the selection.
  replace(r, "");
  return copy;
}

ByteRange EditState::target(std::optional<ByteRange> range) const {
  if (range) {
    uint64_t a = u::floor(text, range->start), b = u::floor(text, range->end);
    // An input method may send the ends in either order: take them in order.
    return {std::min(a, b), std::max(a, b)};
  }
  if (marked) return {u::floor(text, marked->start), u::floor(text, marked->end)};
  return selection();
}

std::string EditState::prepare(std::string_view in, ByteRange t) const {
  std::string inserted = u::valid_utf8(in);
  std::replace(inserted.begin(), inserted.end(), '\r', ' ');
  std::replace(inserted.begin(), inserted.end(), '\n', ' ');
  if (max_chars > 0) {
    // "abcd" with "bc" replaced keeps two characters, so a limit of 4 leaves room for two more.
    // Testing remaining >= max_chars first keeps the unsigned subtraction below from wrapping.
    uint64_t remaining = u::count_chars(text) - u::count_chars(std::string_view(text).substr(t.start, t.end - t.start));
    if (remaining >= max_chars) {
      inserted.clear();
    } else {
      inserted.resize(u::byte_of_char(inserted, max_chars - remaining));
    }
  }
  return inserted;
}

void EditState::put(ByteRange t, const std::string& inserted) {
  text.replace(t.start, t.end - t.start, inserted);
  cursor = anchor = t.start + inserted.size();
  marked.reset();
}

void EditState::replace(std::optional<ByteRange> range, std::string_view in) {
  ByteRange t = target(range);
  put(t, prepare(in, t));
}

void EditState::set_marked(std::optional<ByteRange> range, std::string_view in) {
  ByteRange t = target(range);
  std::string inserted = prepare(in, t);
  put(t, inserted);
  // Must come after put(), which clears marked.
  if (!inserted.empty()) marked = ByteRange{t.start, t.start + inserted.size()};
}

}  // namespace ui_kit::text_edit

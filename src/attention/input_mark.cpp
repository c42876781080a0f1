/*
 * Remembers the screen's rows at a key press and tells which rows of a later frame say something
 * new. `typed` replaces the whole memory each time; the questions compare against it with trailing
 * blanks ignored.
 */
#include "attention/input_mark.h"

#include <algorithm>

#include "attention/lines.h"

namespace attention {

void InputMark::typed(const Frame& frame) {
  marked_ = true;
  shift_ = frame.shift;
  rows_.clear();
  // Copies each row, since the frame only borrows its text.
  for (const auto row : lines(frame.text)) rows_.emplace_back(trim_end(row));
}

namespace {

// A row's text now says something it did not at the key: not the same, not
// cleared, not only grown by what the key echoed after it.
bool new_words(std::string_view shown, std::string_view before) {
  if (shown == before) return false;
  // With "(y/n)" before, "(y/n) y" is only grown and not new; a row that was blank and now has
  // text is new.
  return !shown.empty() && (before.empty() || !shown.starts_with(before));
}

}  // namespace

std::optional<std::size_t> InputMark::top_written(const Frame& frame) const {
  if (!marked_) return 0;
  const std::vector<std::string_view> now = lines(frame.text);
  for (std::size_t r = 0; r < now.size(); ++r) {
    if (written_since(frame, r)) return r;
  }
  return std::nullopt;
}

bool InputMark::written_since(const Frame& frame, std::size_t row) const {
  if (!marked_) return true;
  const std::vector<std::string_view> now = lines(frame.text);
  if (row >= now.size()) return false;
  // Finds where the row stood at the key. With shift 100 then and 103 now, row 7 was row 10. A
  // place outside the remembered rows counts as blank, so text there is new.
  const std::int64_t then = frame.shift + static_cast<std::int64_t>(row) - shift_;
  const std::string_view before = then >= 0 && then < static_cast<std::int64_t>(rows_.size())
                                      ? std::string_view(rows_[static_cast<std::size_t>(then)])
                                      : std::string_view();
  return new_words(trim_end(now[row]), before);
}

std::size_t InputMark::shown_at_key(std::string_view row) const {
  const std::string_view wanted = trim_end(row);
  return static_cast<std::size_t>(std::ranges::count(rows_, wanted));
}

}  // namespace attention

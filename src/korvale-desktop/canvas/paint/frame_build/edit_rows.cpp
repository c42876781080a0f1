#include "korvale-desktop/canvas/paint/frame_build/edit_rows.h"

#include <algorithm>

#include "korvale-desktop/canvas/paint/frame_build/file_lines.h"

namespace korvale_desktop::canvas::edit_rows {

namespace {

// A row's byte offset moved right by 3 for each tab before it.
size_t shifted(std::string_view row, size_t offset) {
  offset = std::min(offset, row.size());
  return offset + 3 * static_cast<size_t>(std::count(row.begin(), row.begin() + static_cast<long>(offset), '\t'));
}

// The row's text, without the line feed that ends it.
std::string_view row_text(std::string_view text, const file_nodes::NoteRow& r) {
  const size_t start = std::min<size_t>(r.start, text.size());
  const size_t end = std::clamp<size_t>(r.end, start, text.size());
  std::string_view s = text.substr(start, end - start);
  if (!s.empty() && s.back() == '\n') s.remove_suffix(1);
  return s;
}

// The caret belongs to the row it lies in; at a wrap point it starts the
// next row, at a line's end it stays on that line.
bool holds(const std::vector<file_nodes::NoteRow>& rows, size_t i, uint64_t at) {
  const file_nodes::NoteRow& r = rows[i];
  if (at < r.start || at > r.end) return false;
  return at < r.end || r.ends_line || i + 1 == rows.size();
}

}  // namespace

std::vector<file_nodes::NoteRow> line_rows(std::string_view text) {
  std::vector<file_nodes::NoteRow> rows;
  uint64_t start = 0;
  while (true) {
    const size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      rows.push_back({start, text.size(), true});
      break;
    }
    rows.push_back({start, nl, true});
    start = nl + 1;
  }
  return rows;
}

Shown visible(const ui_kit::text_area::TextArea& area, const std::vector<file_nodes::NoteRow>& given, size_t first,
              size_t count, bool editing) {
  // Rows of an older text (or none yet) would cut the text wrongly: one row
  // per line is always right, if unwrapped.
  const bool fits = !given.empty() && given.back().end <= area.text.size();
  const std::vector<file_nodes::NoteRow> own = fits ? std::vector<file_nodes::NoteRow>{} : line_rows(area.text);
  const std::vector<file_nodes::NoteRow>& rows = fits ? given : own;
  Shown out;
  out.first = std::min(first, rows.size() - 1);
  const size_t end = std::min(rows.size(), out.first + count);
  const auto [lo, hi] = area.selection();
  for (size_t i = out.first; i < end; ++i) {
    const file_nodes::NoteRow& r = rows[i];
    const std::string_view raw = row_text(area.text, r);
    const size_t shown = i - out.first;
    out.lines.push_back(file_lines::expand_tabs(raw));
    if (!editing) continue;
    const size_t row_end = r.start + raw.size();
    if (!out.caret_state.caret && holds(rows, i, area.cursor)) {
      out.caret_state.caret = node_views::CaretPlace{shown, shifted(raw, area.cursor - r.start)};
    }
    if (area.marked && !out.caret_state.marked && area.marked->start >= r.start && area.marked->start <= row_end &&
        (area.marked->start < row_end || holds(rows, i, area.marked->start))) {
      const size_t ms = area.marked->start - r.start;
      const size_t me = std::min<uint64_t>(area.marked->end, row_end) - r.start;
      out.caret_state.marked = node_views::MarkedSpan{shown, shifted(raw, ms), shifted(raw, me)};
    }
    if (lo < hi && hi >= r.start && lo <= row_end) {
      const size_t s = std::max<uint64_t>(lo, r.start) - r.start;
      const size_t e = std::min<uint64_t>(hi, row_end) - r.start;
      const bool past = hi > row_end && r.ends_line;
      if (s < e || past) out.spans.push_back({shifted(raw, s), shifted(raw, e), shown, past});
    }
  }
  return out;
}

}  // namespace korvale_desktop::canvas::edit_rows

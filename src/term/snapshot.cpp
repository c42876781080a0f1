// Filling a paintable snapshot from the model.
#include "term/snapshot.h"

#include <algorithm>

#include "term/emulator.h"
#include "term/terminal_model.h"
#include "term/utf8.h"

namespace term {
namespace {

std::uint16_t saturate(std::int64_t v) { return static_cast<std::uint16_t>(std::clamp<std::int64_t>(v, 0, 65535)); }

bool is_whitespace(char32_t ch) {
  return ch == U' ' || (ch >= 0x09 && ch <= 0x0D) || ch == 0x85 || ch == 0xA0 || ch == 0x1680 ||
         (ch >= 0x2000 && ch <= 0x200A) || ch == 0x2028 || ch == 0x2029 || ch == 0x202F || ch == 0x205F || ch == 0x3000;
}

bool keeps_blanks(const snapshot::Run& run) { return run.bg || run.underline || run.strike || run.link; }

// Removes trailing whitespace; returns the number of characters removed.
int trim_end(std::string& text) {
  int removed = 0;
  while (!text.empty()) {
    // Step back over one UTF-8 character.
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t pos = start;
    const char32_t ch = utf8::decode_next(text, pos);
    if (!is_whitespace(ch)) break;
    text.resize(start);
    ++removed;
  }
  return removed;
}

bool all_whitespace(const std::string& text) {
  std::size_t pos = 0;
  while (pos < text.size())
    if (!is_whitespace(utf8::decode_next(text, pos))) return false;
  return true;
}

struct Style {
  std::uint32_t fg = 0;
  std::optional<std::uint32_t> bg;
  std::uint16_t link = 0;
  bool bold = false, italic = false, underline = false, strike = false, dim = false;
};

Style style_of(const Cell& c) {
  Style s;
  s.fg = color::resolve(c.fg);
  if (!color::is_default(c.bg)) s.bg = color::resolve(c.bg);
  if (c.flags & cell_flag::kInverse) {
    const std::uint32_t fg = s.fg;
    s.fg = s.bg.value_or(color::kDefaultBackground);
    s.bg = fg;
  }
  s.link = c.link;
  s.bold = c.flags & cell_flag::kBold;
  s.italic = c.flags & cell_flag::kItalic;
  s.underline = c.flags & cell_flag::kUnderline;
  s.strike = c.flags & cell_flag::kStrike;
  s.dim = c.flags & cell_flag::kDim;
  return s;
}

bool same_look(const snapshot::Run& run, std::uint16_t run_link, const Style& s) {
  return run.fg == s.fg && run.bg == s.bg && run.bold == s.bold && run.italic == s.italic &&
         run.underline == s.underline && run.strike == s.strike && run.dim == s.dim && run_link == s.link;
}

}  // namespace

void TerminalModel::snapshot(snapshot::Snapshot& into) {
  core_->settle();
  const Screen& screen = core_->screen();
  const Grid& grid = screen.grid();
  const int cols = grid.cols();
  const int lines = grid.rows();
  const auto offset = static_cast<int>(core_->display_offset());

  into.columns = saturate(cols);
  into.lines = saturate(lines);
  into.display_offset = core_->display_offset();
  into.modes = core_->modes();
  into.rows.resize(static_cast<std::size_t>(lines));

  std::vector<Cell> scratch;         // a history line's cells
  std::vector<int> char_counts;      // characters in each run's text
  std::vector<std::uint16_t> links;  // link id of each run
  for (int r = 0; r < lines; ++r) {
    std::vector<snapshot::Run>& runs = into.rows[static_cast<std::size_t>(r)];
    runs.clear();
    char_counts.clear();
    links.clear();
    int count = 0;
    const Cell* cells = grid.cells_of(r - offset, scratch, count);
    // Cells after the last one that shows something only add blanks that
    // the cleaning below would remove again.
    int end = std::min(count, cols);
    while (end > 0 && is_empty_cell(cells[end - 1])) --end;

    for (int col = 0; col < end; ++col) {
      const Cell& cell = cells[col];
      if (cell.flags & (cell_flag::kWideSpacer | cell_flag::kWrapSpacer)) continue;
      const Style s = style_of(cell);
      const bool wide = cell.flags & cell_flag::kWide;
      const int chars = (cell.flags & cell_flag::kHidden) ? 1 : screen.char_count(cell);
      if (!runs.empty() && !wide) {
        snapshot::Run& last = runs.back();
        if (last.cells == char_counts.back() && last.col + last.cells == col && same_look(last, links.back(), s)) {
          if (cell.flags & cell_flag::kHidden) {
            last.text.push_back(' ');
          } else {
            screen.append_text(cell, last.text);
          }
          ++last.cells;
          char_counts.back() += chars;
          continue;
        }
      }
      snapshot::Run run;
      if (cell.flags & cell_flag::kHidden) {
        run.text = " ";
      } else {
        screen.append_text(cell, run.text);
      }
      if (s.link != 0) run.link = std::string(screen.link_uri(s.link));
      run.bg = s.bg;
      run.fg = s.fg;
      run.col = saturate(col);
      run.cells = wide ? 2 : 1;
      run.bold = s.bold;
      run.italic = s.italic;
      run.underline = s.underline;
      run.strike = s.strike;
      run.dim = s.dim;
      runs.push_back(std::move(run));
      char_counts.push_back(chars);
      links.push_back(s.link);
    }

    std::erase_if(runs, [](const snapshot::Run& run) { return !keeps_blanks(run) && all_whitespace(run.text); });
    for (auto& run : runs) {
      if (keeps_blanks(run)) continue;
      const int removed = trim_end(run.text);
      run.cells = static_cast<std::uint16_t>(std::max(0, run.cells - removed));
    }
  }

  into.selection.reset();
  if (const auto range = core_->selection_range()) {
    const int start_row = range->start.line + offset;
    const int end_row = range->end.line + offset;
    if (end_row >= 0 && start_row < lines) {
      snapshot::SelectionSpan span;
      span.start_row = saturate(std::clamp(start_row, 0, lines - 1));
      span.start_col = start_row < 0 ? 0 : saturate(range->start.column);
      span.end_row = saturate(std::min(end_row, lines - 1));
      span.end_col = end_row > lines - 1 ? saturate(cols - 1) : saturate(range->end.column);
      into.selection = span;
    }
  }

  into.cursor.reset();
  if (screen.cursor_visible()) {
    const Grid::Point at = screen.cursor();
    const int row = at.row + offset;
    if (row >= 0 && row < lines) {
      int col = std::clamp(at.col, 0, cols - 1);
      if (col > 0 && (grid.row(at.row).cells[static_cast<std::size_t>(col)].flags & cell_flag::kWideSpacer)) --col;
      snapshot::SnapshotCursor cursor;
      cursor.row = saturate(row);
      cursor.col = saturate(col);
      switch (screen.cursor_style()) {
        case CursorStyle::underline:
          cursor.shape = snapshot::CursorShape::underline;
          break;
        case CursorStyle::beam:
          cursor.shape = snapshot::CursorShape::beam;
          break;
        case CursorStyle::block:
          cursor.shape = snapshot::CursorShape::block;
          break;
      }
      into.cursor = cursor;
    }
  }
}

}  // namespace term

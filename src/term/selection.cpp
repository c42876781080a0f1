/*
 * Turns a selection's two anchors into the cells it covers, and those cells into text.
 * Selection::resolve puts the anchors in reading order, converts their absolute lines to lines of
 * the shown buffer, clips them to it and then applies the rules of the selection's kind. Word and
 * line selections use Walker to grow over soft wraps. selection_text reads a resolved range back
 * from the screen, so the range must be used before output scrolls the lines it names.
 */
#include "term/selection.h"

#include <algorithm>

#include "term/screen.h"

namespace term {
namespace {

bool is_spacer(const Cell& c) { return (c.flags & (cell_flag::kWideSpacer | cell_flag::kWrapSpacer)) != 0; }

bool is_separator(const Screen& screen, const Cell& c) {
  return kWordSeparators.find(screen.base_char(c)) != std::u32string_view::npos;
}

// Walks cells of the shown buffer in reading order, crossing a line end
// only where the line wraps softly.
class Walker {
 public:
  explicit Walker(const Screen& screen)
      : screen_(screen), grid_(screen.grid()), top_(-static_cast<int>(grid_.history_size())) {}

  Cell at(Point p) const { return grid_.cell(p.line, p.column); }

  std::optional<Point> prev(Point p) const {
    if (p.column > 0) return Point{p.line, p.column - 1};
    if (p.line <= top_ || !grid_.wrapped(p.line - 1)) return std::nullopt;
    return Point{p.line - 1, grid_.cols() - 1};
  }
  std::optional<Point> next(Point p) const {
    if (p.column + 1 < grid_.cols()) return Point{p.line, p.column + 1};
    if (p.line >= grid_.rows() - 1 || !grid_.wrapped(p.line)) return std::nullopt;
    return Point{p.line + 1, 0};
  }

  // In "foo bar", starting from column 5, the walk takes b at 4 and stops at the space at 3,
  // giving 4. On a separator, the word is that one character.
  Point word_start(Point p) const {
    if (grid_.cell(p.line, p.column).flags & cell_flag::kWideSpacer && p.column > 0) --p.column;
    if (is_separator(screen_, at(p))) return p;
    while (auto q = prev(p)) {
      const Cell c = at(*q);
      // Spacers are passed over untested, so the second half of a wide character does not end a
      // word.
      if (!is_spacer(c) && is_separator(screen_, c)) break;
      p = *q;
    }
    while (is_spacer(at(p))) {  // never start on a spacer
      auto q = next(p);
      if (!q) break;
      p = *q;
    }
    return p;
  }
  Point word_end(Point p) const {
    if (grid_.cell(p.line, p.column).flags & cell_flag::kWideSpacer && p.column > 0) --p.column;
    if (is_separator(screen_, at(p))) return cover_wide(p);
    while (auto q = next(p)) {
      const Cell c = at(*q);
      if (!is_spacer(c) && is_separator(screen_, c)) break;
      p = *q;
    }
    return cover_wide(p);
  }

  int logical_start(int line) const {
    while (line > top_ && grid_.wrapped(line - 1)) --line;
    return line;
  }
  int logical_end(int line) const {
    while (line < grid_.rows() - 1 && grid_.wrapped(line)) ++line;
    return line;
  }

 private:
  Point cover_wide(Point p) const {
    if ((at(p).flags & cell_flag::kWide) && p.column + 1 < grid_.cols()) ++p.column;
    return p;
  }

  const Screen& screen_;
  const Grid& grid_;
  int top_;
};

// Index after the last cell of a line that shows a character.
int line_length(const Screen& screen, int line) {
  const Grid& g = screen.grid();
  // Blanks at the end of a wrapped row lie inside the logical line, so they count.
  if (g.wrapped(line)) return g.cols();
  int n = g.cols();
  while (n > 0) {
    const Cell c = g.cell(line, n - 1);
    // A lone wide character in columns 0-1 gives length 1, leaving out its spacer, which
    // append_cells skips anyway.
    if (!is_spacer(c) && screen.base_char(c) != U' ') break;
    --n;
  }
  return n;
}

// Appends nothing when `to` is less than `from`, as happens for a blank line of length 0.
void append_cells(const Screen& screen, int line, int from, int to, std::string& out) {
  const Grid& g = screen.grid();
  for (int col = from; col <= to; ++col) {
    const Cell c = g.cell(line, col);
    if (is_spacer(c)) continue;
    screen.append_text(c, out);
  }
}

// A selection covers both halves of a two-cell character or neither.
void widen_over_wide(const Grid& g, Point& start, Point& end) {
  if ((g.cell(start.line, start.column).flags & cell_flag::kWideSpacer) && start.column > 0) --start.column;
  if ((g.cell(end.line, end.column).flags & cell_flag::kWide) && end.column + 1 < g.cols()) ++end.column;
}

}  // namespace

std::optional<SelectionRange> Selection::resolve(const Screen& screen) const {
  const Grid& g = screen.grid();
  const int cols = g.cols();
  const int top = -static_cast<int>(g.history_size());
  const int bottom = g.rows() - 1;

  Anchor s = start_;
  Anchor e = end_;
  // Anchors are swapped whole, so each keeps its side and a backward drag becomes a forward one.
  if (std::pair(s.line, s.column) > std::pair(e.line, e.column)) std::swap(s, e);
  auto line_of = [&](const Anchor& a) { return a.line - g.lines_above(); };
  const std::int64_t s_line = line_of(s);
  const std::int64_t e_line = line_of(e);
  // Also bounds the 64-bit lines, so the casts to int below cannot overflow.
  if (e_line < top || s_line > bottom) return std::nullopt;
  Point sp{static_cast<int>(std::max<std::int64_t>(s_line, top)), std::clamp(s.column, 0, cols - 1)};
  Point ep{static_cast<int>(std::min<std::int64_t>(e_line, bottom)), std::clamp(e.column, 0, cols - 1)};
  if (s_line < top) {
    sp.column = 0;
    s.side = Side::left;
  }
  if (e_line > bottom) {
    ep.column = cols - 1;
    e.side = Side::right;
  }

  switch (kind_) {
    case SelectionKind::simple: {
      // A side decides whether an end cell counts: from the right half of 2 to the left half of 5
      // covers 3 and 4. Within a single cell, opposite sides cover it whole in either direction,
      // hence the !same tests.
      const bool same = sp == ep;
      if ((same && s.side == e.side) ||
          (s.side == Side::right && e.side == Side::left && sp.line == ep.line && sp.column + 1 == ep.column))
        return std::nullopt;
      if (e.side == Side::left && !same) {
        if (ep.column == 0) {
          ep = Point{ep.line - 1, cols - 1};
        } else {
          --ep.column;
        }
      }
      if (s.side == Side::right && !same) {
        if (++sp.column == cols) sp = Point{sp.line + 1, 0};
      }
      // From the right half of a row's last column to the left half of the next row's first, the
      // ends have passed each other and no cell is left.
      if (sp > ep) return std::nullopt;
      widen_over_wide(g, sp, ep);
      return SelectionRange{sp, ep, false};
    }
    case SelectionKind::block: {
      if ((sp.column == ep.column && s.side == e.side) ||
          (s.side == Side::right && e.side == Side::left && sp.column + 1 == ep.column))
        return std::nullopt;
      // Sorting went by line first, so a drag down and to the left has its columns reversed: 8 to
      // 3 becomes 3 to 8, with the sides swapped along.
      if (sp.column > ep.column) {
        std::swap(sp.column, ep.column);
        std::swap(s.side, e.side);
      }
      const bool same = sp == ep;
      if (e.side == Side::left && !same && ep.column > 0) --ep.column;
      if (s.side == Side::right && !same) ++sp.column;
      if (sp.column > ep.column) return std::nullopt;
      widen_over_wide(g, sp, ep);
      return SelectionRange{sp, ep, true};
    }
    case SelectionKind::word: {
      // Sides play no part here, so a selection with both anchors on one spot still covers a whole
      // word.
      const Walker walk(screen);
      return SelectionRange{walk.word_start(sp), walk.word_end(ep), false};
    }
    case SelectionKind::line: {
      const Walker walk(screen);
      return SelectionRange{Point{walk.logical_start(sp.line), 0}, Point{walk.logical_end(ep.line), cols - 1}, false};
    }
  }
  return std::nullopt;
}

std::optional<std::string> selection_text(const Screen& screen, const SelectionRange& range, SelectionKind kind) {
  const Grid& g = screen.grid();
  const int cols = g.cols();
  const int top = -static_cast<int>(g.history_size());
  const int first = std::max(range.start.line, top);
  const int last = std::min(range.end.line, g.rows() - 1);
  std::string out;
  if (range.block || kind == SelectionKind::block) {
    for (int line = first; line <= last; ++line) {
      // Trailing blanks and tabs go from each row, and newlines stand between rows with none after
      // the last.
      std::string text;
      append_cells(screen, line, range.start.column, range.end.column, text);
      while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
      if (line != first) out.push_back('\n');
      out += text;
    }
  } else {
    for (int line = first; line <= last; ++line) {
      const int from = line == range.start.line ? range.start.column : 0;
      const int to = line == range.end.line ? range.end.column : cols - 1;
      const int length = line_length(screen, line);
      append_cells(screen, line, from, std::min(to, length - 1), out);
      // A newline is added where the range reaches the last column of a row that does not wrap.
      // With 10 columns and a row holding "ab", columns 0-9 give "ab\n" and 0-1 give "ab".
      if (to >= cols - 1 && !g.wrapped(line)) out.push_back('\n');
    }
  }
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace term

// Filling a paintable snapshot from the model.
#include "term/snapshot.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "platform/text/utf8.h"
#include "term/emulator.h"
#include "term/terminal_model.h"
#include "term/utf8.h"

namespace term {
namespace {

std::uint16_t saturate(std::int64_t v) { return static_cast<std::uint16_t>(std::clamp<std::int64_t>(v, 0, 65535)); }

bool keeps_blanks(const snapshot::Run& run) { return run.bg || run.underline || run.strike || run.link; }

// Removes trailing white space; returns the number of characters removed.
int trim_end(std::string& text) {
  const size_t kept = text::trim_end(text).size();
  const auto removed = static_cast<int>(text::char_count(std::string_view(text).substr(kept)));
  text.resize(kept);
  return removed;
}

bool all_whitespace(const std::string& text) { return text::trim_start(text).empty(); }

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

// The parts of a cell that decide how its run looks.
constexpr std::uint16_t kLookFlags = cell_flag::kBold | cell_flag::kItalic | cell_flag::kUnderline |
                                     cell_flag::kStrike | cell_flag::kDim | cell_flag::kInverse;

bool same_raw_look(const Cell& a, const Cell& b) {
  return a.fg == b.fg && a.bg == b.bg && a.link == b.link && ((a.flags ^ b.flags) & kLookFlags) == 0;
}

bool same_style(const Style& a, const Style& b) {
  return a.fg == b.fg && a.bg == b.bg && a.bold == b.bold && a.italic == b.italic && a.underline == b.underline &&
         a.strike == b.strike && a.dim == b.dim && a.link == b.link;
}

bool same_look(const snapshot::Run& run, std::uint16_t run_link, const Style& s) {
  return run.fg == s.fg && run.bg == s.bg && run.bold == s.bold && run.italic == s.italic &&
         run.underline == s.underline && run.strike == s.strike && run.dim == s.dim && run_link == s.link;
}

// Turns one row's cells into runs. A run of blanks that nothing keeps
// (no background, underline, strike or link) is held aside while it lasts
// and made a run only when a character that shows joins it: most such runs
// would be removed again, and making them is most of the cost.
class RowFiller {
 public:
  explicit RowFiller(const Screen& screen) : screen_(screen) {}

  void fill(const Cell* cells, int end, std::vector<snapshot::Run>& runs) {
    runs_ = &runs;
    used_ = 0;
    last_chars_ = 0;
    last_link_ = 0;
    held_ = false;
    mergeable_ = false;
    for (int col = 0; col < end;) {
      if (!add(cells[col], col)) ++col;
      if (mergeable_) col = extend_alike(cells, col, end);
    }
    finish();
  }

 private:
  // Flags of cells that take their own way in; the others, holding plain
  // ASCII, go in many at a time.
  static constexpr std::uint16_t kOwnWay =
      cell_flag::kWide | cell_flag::kWideSpacer | cell_flag::kWrapSpacer | cell_flag::kCluster | cell_flag::kHidden;

  static bool blank(const Cell& c) {
    if (c.flags & cell_flag::kHidden) return true;
    if (c.flags & cell_flag::kCluster) return false;
    return c.ch == 0 || c.ch == U' ' || (c.ch >= 0x80 && text::is_space(c.ch));
  }

  void append(snapshot::Run& run, const Cell& cell) {
    if (cell.flags & cell_flag::kHidden) {
      run.text.push_back(' ');
    } else if (cell.ch < 0x80 && !(cell.flags & cell_flag::kCluster)) {
      run.text.push_back(cell.ch == 0 ? ' ' : static_cast<char>(cell.ch));
    } else {
      screen_.append_text(cell, run.text);
    }
  }

  int chars_of(const Cell& cell) const {
    if (cell.flags & cell_flag::kHidden) return 1;
    return (cell.flags & cell_flag::kCluster) ? screen_.char_count(cell) : 1;
  }

  snapshot::Run& new_run(const Style& s, int col, int cells) {
    std::vector<snapshot::Run>& runs = *runs_;
    if (used_ == runs.size()) runs.emplace_back();
    snapshot::Run& run = runs[used_++];
    run.text.clear();
    if (s.link != 0 || run.link) set_link(run, s.link);
    run.bg = s.bg;
    run.fg = s.fg;
    run.col = saturate(col);
    run.cells = static_cast<std::uint16_t>(cells);
    run.bold = s.bold;
    run.italic = s.italic;
    run.underline = s.underline;
    run.strike = s.strike;
    run.dim = s.dim;
    last_chars_ = 0;
    last_link_ = s.link;
    return run;
  }

  // Kept apart from `new_run`, which then needs no frame of its own.
  [[gnu::noinline]] void set_link(snapshot::Run& run, std::uint16_t link) {
    run.link.reset();
    if (link != 0) run.link = std::string(screen_.link_uri(link));
  }

  // The held blanks become a run after all.
  void make_held_run() {
    snapshot::Run& run = new_run(held_style_, held_col_, 0);
    if (held_plain_) {
      run.text.assign(static_cast<std::size_t>(held_chars_), ' ');
    } else {
      run.text = held_text_;
    }
    run.cells = static_cast<std::uint16_t>(held_cells_);
    last_chars_ = held_chars_;
    held_ = false;
  }

  // Adds the cell to the last run (or the held blanks).
  void extend(const Cell& cell) {
    if (held_) {
      if (blank(cell)) {
        if ((cell.flags & cell_flag::kHidden) || cell.ch < 0x80) {
          if (!held_plain_) held_text_.push_back(' ');
        } else {
          if (held_plain_) held_text_.assign(static_cast<std::size_t>(held_chars_), ' ');
          held_plain_ = false;
          utf8::append(held_text_, cell.ch);
        }
        ++held_cells_;
        ++held_chars_;
        return;
      }
      make_held_run();
    }
    snapshot::Run& last = (*runs_)[used_ - 1];
    append(last, cell);
    ++last.cells;
    const int chars = chars_of(cell);
    last_chars_ += chars;
    // A run holding zero-width characters takes nothing more.
    if (chars != 1) mergeable_ = false;
  }

  // The cells from `col` on that look like the last one and hold plain
  // ASCII join its run (or the held blanks) at once, as `extend` would add
  // them one by one. Returns the column after them.
  int extend_alike(const Cell* cells, int col, int end) {
    // A cell as two words: character and foreground, then background,
    // flags and link. Alike: the same foreground, a character below 0x80,
    // the same background, link and look flags, and none of the flags that
    // need their own way.
    static_assert(offsetof(Cell, fg) == 4 && offsetof(Cell, bg) == 8 && offsetof(Cell, flags) == 12 &&
                  offsetof(Cell, link) == 14);
    constexpr std::uint64_t kCompared = 0xFFFF0000FFFFFFFFull | (std::uint64_t{kLookFlags} << 32);
    constexpr std::uint64_t kChecked = kCompared | (std::uint64_t{kOwnWay} << 32);
    std::uint64_t look[2];
    std::memcpy(look, &last_look_, sizeof look);
    const std::uint64_t want0 = look[0] & 0xFFFFFFFF00000000ull;
    const std::uint64_t want1 = look[1] & kCompared;
    const auto alike = [&](const Cell& c, std::uint64_t char_mask) {
      std::uint64_t w[2];
      std::memcpy(w, &c, sizeof w);
      return (w[0] & char_mask) == want0 && (w[1] & kChecked) == want1;
    };
    int k = col;
    if (held_) {
      // Blanks only: a character of 0 or ' ' (0x20).
      while (k < end && alike(cells[k], ~0x20ull)) ++k;
      if (!held_plain_) held_text_.append(static_cast<std::size_t>(k - col), ' ');
      held_cells_ += k - col;
      held_chars_ += k - col;
      return k;
    }
    // Checked and copied in one pass, straight into the room the text has.
    std::string& text = (*runs_)[used_ - 1].text;
    for (;;) {
      const std::size_t at = text.size();
      const int stop =
          static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(end - k), text.capacity() - at)) + k;
      text.resize_and_overwrite(at + static_cast<std::size_t>(stop - k), [&](char* out, std::size_t) {
        char* next = out + at;
        while (k < stop && alike(cells[k], ~0x7Full)) {
          *next++ = cells[k].ch == 0 ? ' ' : static_cast<char>(cells[k].ch);
          ++k;
        }
        return static_cast<std::size_t>(next - out);
      });
      if (k < stop || k == end || !alike(cells[k], ~0x7Full)) break;
      text.reserve(2 * text.capacity());  // full, and more to come
    }
    snapshot::Run& last = (*runs_)[used_ - 1];
    last.cells = static_cast<std::uint16_t>(last.cells + (k - col));
    last_chars_ += k - col;
    return k;
  }

  // Adds the cell; returns true when it leaves the cell, plain ASCII that
  // starts a run or held blanks, to `extend_alike`.
  bool add(const Cell& cell, int col) {
    if (cell.flags & (cell_flag::kWideSpacer | cell_flag::kWrapSpacer)) {
      mergeable_ = false;
      held_ = false;  // blanks held up to here stay blanks
      return false;
    }
    const bool wide = cell.flags & cell_flag::kWide;
    // Looks like the cell before: the usual case, decided without working
    // out the look.
    if (mergeable_ && !wide && same_raw_look(cell, last_look_)) {
      extend(cell);
      return false;
    }
    // The style follows from the look alone. Words and the blanks between
    // them alternate: the look before the last one is often the cell's.
    if (!same_raw_look(cell, last_look_)) {
      if (same_raw_look(cell, previous_look_)) {
        std::swap(previous_style_, last_style_);
      } else {
        previous_style_ = last_style_;
        last_style_ = style_of(cell);
      }
      previous_look_ = last_look_;
    }
    last_look_ = cell;
    const Style& s = last_style_;
    if (mergeable_ && !wide) {
      const bool joins =
          held_ ? same_style(held_style_, s)
                : (*runs_)[used_ - 1].cells == last_chars_ && same_look((*runs_)[used_ - 1], last_link_, s);
      if (joins) {
        extend(cell);
        return false;
      }
    }
    held_ = false;
    mergeable_ = !wide;  // a wide character's run takes nothing more
    if (!wide && blank(cell) && !s.bg && !s.underline && !s.strike && s.link == 0) {
      held_ = true;
      held_style_ = s;
      held_col_ = col;
      held_cells_ = 0;
      held_chars_ = 0;
      held_plain_ = true;
      held_text_.clear();
      if ((cell.ch == 0 || cell.ch == U' ') && !(cell.flags & kOwnWay)) return true;
      extend(cell);
      return false;
    }
    if (!wide && cell.ch < 0x80 && !(cell.flags & kOwnWay)) {
      new_run(s, col, 0);
      return true;
    }
    snapshot::Run& run = new_run(s, col, wide ? 2 : 1);
    append(run, cell);
    last_chars_ = chars_of(cell);
    if (last_chars_ != 1) mergeable_ = false;
    return false;
  }

  void finish() {
    std::vector<snapshot::Run>& runs = *runs_;
    // Runs of blanks that nothing keeps go (held ones never became runs);
    // the kept ones move forward by swapping, so every run object stays for
    // the next snapshot.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < used_; ++i) {
      if (!keeps_blanks(runs[i]) && all_whitespace(runs[i].text)) continue;
      if (kept != i) std::swap(runs[kept], runs[i]);
      ++kept;
    }
    runs.resize(kept);
    for (auto& run : runs) {
      if (keeps_blanks(run)) continue;
      const int removed = trim_end(run.text);
      run.cells = static_cast<std::uint16_t>(std::max(0, run.cells - removed));
    }
  }

  const Screen& screen_;
  std::vector<snapshot::Run>* runs_ = nullptr;
  std::size_t used_ = 0;
  // Of the last run: the characters in its text, and its link id.
  int last_chars_ = 0;
  std::uint16_t last_link_ = 0;
  Cell last_look_;
  Style last_style_ = style_of(Cell{});
  // The look before the last one, and its style.
  Cell previous_look_;
  Style previous_style_ = style_of(Cell{});
  bool mergeable_ = false;  // the next cell may join the last run (or the held blanks)

  bool held_ = false;
  Style held_style_;
  int held_col_ = 0;
  int held_cells_ = 0;
  int held_chars_ = 0;
  // Every held blank is a plain space; `held_text_` is left empty then.
  bool held_plain_ = true;
  std::string held_text_;
};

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

  std::vector<Cell> scratch;  // a history line's cells
  RowFiller filler(screen);
  for (int r = 0; r < lines; ++r) {
    const int line = r - offset;
    int count = 0;
    const Cell* cells = grid.cells_of(line, scratch, count);
    // Cells after the last one that shows something only add blanks that
    // the cleaning would remove again.
    int end = std::min(count, cols);
    if (line >= 0) end = std::min(end, std::max(grid.row(line).used, 0));
    while (end > 0 && is_empty_cell(cells[end - 1])) --end;
    filler.fill(cells, end, into.rows[static_cast<std::size_t>(r)]);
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

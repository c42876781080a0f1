// Literal find over the shown buffer, with match counting.
#include "term/search.h"

#include <algorithm>
#include <vector>

#include <utf8proc.h>

#include "term/emulator.h"
#include "term/terminal_model.h"
#include "term/utf8.h"

namespace term {
namespace search {
namespace {

// Maps one character to one character, so folding never changes the length of a line or pattern
// and chars_ stays in step with cells_.
char32_t fold(char32_t ch) { return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(ch))); }

bool is_upper(char32_t ch) { return utf8proc_isupper(static_cast<utf8proc_int32_t>(ch)) != 0; }

struct Cursor {
  int line = 0;
  int column = 0;
  auto operator<=>(const Cursor&) const = default;
};

// Both ends are inclusive. Lines are relative to the live screen, so a Found holds good only until
// output scrolls; find stores a Match in absolute lines instead.
struct Found {
  Cursor start;
  Cursor end;
};

// The characters of one logical line (rows joined by soft wraps) with the
// cell each came from.
class LogicalLine {
 public:
  LogicalLine(const Screen& screen, const SearchState& state) : screen_(screen), state_(state) {}

  // Loads the logical line that holds `line`.
  void load(int line) {
    const Grid& g = screen_.grid();
    const int top = -static_cast<int>(g.history_size());
    // wrapped(l) says that row l runs on into l + 1, so going up asks the row above and going down
    // asks the row itself.
    first_ = line;
    while (first_ > top && g.wrapped(first_ - 1)) --first_;
    last_ = line;
    while (last_ < g.rows() - 1 && g.wrapped(last_)) ++last_;
    chars_.clear();
    cells_.clear();
    for (int l = first_; l <= last_; ++l) {
      int count = 0;
      const Cell* cells = g.cells_of(l, scratch_, count);
      for (int col = 0; col < g.cols(); ++col) {
        const Cell c = col < count ? cells[col] : Cell{};
        // Spacers get no entry, so two wide characters side by side are neighbours in chars_ too
        // and a pattern can match across them.
        if (c.flags & (cell_flag::kWideSpacer | cell_flag::kWrapSpacer)) continue;
        const char32_t ch = screen_.base_char(c);
        chars_.push_back(state_.match_case ? ch : fold(ch));
        const int end_col = (c.flags & cell_flag::kWide) && col + 1 < g.cols() ? col + 1 : col;
        cells_.push_back(Found{Cursor{l, col}, Cursor{l, end_col}});
      }
    }
  }

  int first() const { return first_; }
  int last() const { return last_; }

  // Every match in the line, left to right; overlapping ones included
  // unless `disjoint`.
  std::vector<Found> matches(bool disjoint) const {
    std::vector<Found> out;
    const std::u32string& p = state_.pattern;
    // An empty pattern would match at once, underflow the end index below and, with `disjoint`,
    // never move on.
    if (p.empty() || chars_.size() < p.size()) return out;
    auto it = chars_.begin();
    while (true) {
      it = std::search(it, chars_.end(), p.begin(), p.end());
      if (it == chars_.end()) break;
      const auto i = static_cast<std::size_t>(it - chars_.begin());
      out.push_back(Found{cells_[i].start, cells_[i + p.size() - 1].end});
      // Finding "aa" in "aaaa" steps by 1 to columns 0, 1 and 2; disjoint steps of 2 give 0 and 2.
      it += disjoint ? static_cast<std::ptrdiff_t>(p.size()) : 1;
    }
    return out;
  }

 private:
  const Screen& screen_;
  const SearchState& state_;
  int first_ = 0;
  int last_ = 0;
  std::u32string chars_;
  std::vector<Found> cells_;
  std::vector<Cell> scratch_;
};

// Works on a grid that must not change meanwhile, as the line bounds are taken once in the
// constructor. forward, backward and count share one loaded line_, so each load replaces what
// first(), last() and matches() refer to.
class Finder {
 public:
  Finder(const Screen& screen, const SearchState& state)
      : grid_(screen.grid()),
        top_(-static_cast<int>(grid_.history_size())),
        bottom_(grid_.rows() - 1),
        line_(screen, state) {}

  Cursor top_left() const { return Cursor{top_, 0}; }
  Cursor bottom_right() const { return Cursor{bottom_, grid_.cols() - 1}; }

  // The first match starting at or after `origin`, wrapping around.
  std::optional<Found> forward(Cursor origin) {
    origin = clamp(origin);
    line_.load(origin.line);
    for (const Found& m : line_.matches(false))
      if (m.start >= origin) return m;
    for (int line = line_.last() + 1; line <= bottom_; line = line_.last() + 1) {
      line_.load(line);
      if (auto all = line_.matches(false); !all.empty()) return all.front();
    }
    // Wraps to the top and goes on through the origin's logical line, taking just matches that
    // start before the origin, since later ones were tried above. Reaching that line is what ends
    // the loop.
    for (int line = top_;; line = line_.last() + 1) {
      line_.load(line);
      for (const Found& m : line_.matches(false))
        if (m.start < origin) return m;
      if (line_.last() >= origin.line) return std::nullopt;
    }
  }

  // The last match ending at or before `origin`, wrapping around.
  std::optional<Found> backward(Cursor origin) {
    origin = clamp(origin);
    line_.load(origin.line);
    {
      const auto all = line_.matches(false);
      // Matches run left to right, so going in reverse gives the nearest one. With the origin at
      // column 1 in "aaaa", "aa" at 0-1 qualifies while 1-2 and 2-3 end too late.
      for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (it->end <= origin) return *it;
    }
    for (int line = line_.first() - 1; line >= top_; line = line_.first() - 1) {
      line_.load(line);
      if (auto all = line_.matches(false); !all.empty()) return all.back();
    }
    for (int line = bottom_;; line = line_.first() - 1) {
      line_.load(line);
      const auto all = line_.matches(false);
      for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (it->end > origin) return *it;
      if (line_.first() <= origin.line) return std::nullopt;
    }
  }

  // Non-overlapping matches from the top, at most kMaxCount; also tells
  // where `found` stands among them.
  std::pair<std::size_t, std::size_t> count(const Found& found) {
    // index stays 0 when `found` is not counted: it lies past the limit, or it overlaps a counted
    // match. In "aaa" a first find of "aa" picks columns 1-2, but the disjoint count has 0-1
    // alone, giving {0, 1}.
    std::size_t n = 0;
    std::size_t index = 0;
    int line = top_;
    while (line <= bottom_ && n < kMaxCount) {
      line_.load(line);
      for (const Found& m : line_.matches(true)) {
        ++n;
        if (m.start == found.start) index = n;
        if (n >= kMaxCount) break;
      }
      line = line_.last() + 1;
    }
    return {index, n};
  }

  Cursor before(Cursor c) const {
    if (c.column > 0) return Cursor{c.line, c.column - 1};
    if (c.line > top_) return Cursor{c.line - 1, grid_.cols() - 1};
    return bottom_right();
  }
  Cursor after(Cursor c) const {
    if (c.column + 1 < grid_.cols()) return Cursor{c.line, c.column + 1};
    if (c.line < bottom_) return Cursor{c.line + 1, 0};
    return top_left();
  }

 private:
  Cursor clamp(Cursor c) const {
    // A stored match may have dropped out of the history; its line is then above top_ and the
    // search starts from the corner.
    if (c.line < top_) return top_left();
    if (c.line > bottom_) return bottom_right();
    c.column = std::clamp(c.column, 0, grid_.cols() - 1);
    return c;
  }

  // Declared before top_ and bottom_, whose initialisers read it.
  const Grid& grid_;
  int top_;
  int bottom_;
  LogicalLine line_;
};

}  // namespace

std::optional<SearchState> prepare(const std::string& query) {
  if (!utf8::valid(query)) return std::nullopt;
  SearchState state;
  state.query = query;
  state.pattern = utf8::decode(query);
  // One upper-case letter makes the whole match case-sensitive: "error" finds ERROR, "Error" does
  // not.
  state.match_case = std::any_of(state.pattern.begin(), state.pattern.end(), is_upper);
  if (!state.match_case)
    for (char32_t& ch : state.pattern) ch = fold(ch);
  return state;
}

}  // namespace search

std::optional<std::pair<std::size_t, std::size_t>> TerminalModel::find(std::string_view query, bool backward) {
  using search::Finder;
  core_->settle();
  if (query.empty()) {
    // With no find in progress, the selection is not the find's to clear.
    if (search_) core_->clear_selection();
    search_.reset();
    return std::nullopt;
  }
  if (!search_ || search_->query != query) {
    auto fresh = search::prepare(std::string(query));
    // An invalid query leaves the previous find and its selection as they were.
    if (!fresh) return std::nullopt;
    search_ = std::move(*fresh);
  }

  const Screen& screen = core_->screen();
  Finder finder(screen, *search_);
  std::optional<search::Found> found;
  const auto& last = search_->last_match;
  if (!last) {
    // A new query starts from the bottom whichever way was asked, so the newest match comes first.
    found = finder.backward(finder.bottom_right());
  } else if (backward) {
    // Starts one cell off the last match, so that the search moves on past matches overlapping it;
    // a lone match is found again by wrapping round.
    found = finder.backward(finder.before(search::Cursor{core_->relative(last->start_line), last->start_column}));
  } else {
    found = finder.forward(finder.after(search::Cursor{core_->relative(last->end_line), last->end_column}));
  }
  if (!found) return std::nullopt;

  search_->last_match = search::Match{core_->absolute(found->start.line), found->start.column,
                                      core_->absolute(found->end.line), found->end.column};
  // Runs from the left half of the first cell to the right half of the last, so that
  // Selection::resolve covers both.
  core_->start_selection(SelectionKind::simple, Point{found->start.line, found->start.column}, Side::left);
  core_->extend_selection(Point{found->end.line, found->end.column}, Side::right);

  // Bring the first line of the match into view, moving as little as needed.
  const int rows = screen.grid().rows();
  const int shown_top = -static_cast<int>(core_->display_offset());
  if (found->start.line < shown_top) {
    // The match's row becomes the top one: line -19 needs offset 19.
    core_->set_display_offset(static_cast<std::size_t>(-found->start.line));
  } else if (found->start.line > shown_top + rows - 1) {
    core_->set_display_offset(static_cast<std::size_t>(std::max(0, rows - 1 - found->start.line)));
  }
  return finder.count(*found);
}

}  // namespace term

// The screen: text, cursor movement and settings.
#include "term/screen.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "term/char_width.h"
#include "term/utf8.h"

namespace term {
namespace {

// Carries out printing, cursor moves and mode changes on whichever grid active_ points to, with
// one cursor, pen and set of margins shared by both grids. Text comes in through print_ascii(),
// which fills runs of cells at once, or print(), which goes through put() or attach(). A character
// that fills the last column only sets wrap_pending_, and the next one calls wrap(), which scrolls
// through index(). Links and joined characters sit in cells as ids into two intern tables. When a
// table refuses an entry, compact_tables() may renumber it and rewrite the ids in the cells of
// both grids.
static_assert(std::endian::native == std::endian::little && offsetof(Cell, ch) == 0 && offsetof(Cell, fg) == 4,
              "a cell's first word is its character, then its foreground");

// Id 0 in a cell means no link, so ids run from 1 and this many of them still fit the 16-bit link
// field.
constexpr std::size_t kMaxLinks = 65535;
constexpr std::size_t kMaxClusters = 65536;
constexpr std::size_t kMaxLinkLength = 8192;
// A base character and the zero-width characters after it; more are
// dropped.
constexpr std::size_t kMaxClusterChars = 8;

// An emptied half of a two-cell character keeps its background.
Cell emptied(const Cell& c) {
  // The flags must go along with the character: a leftover wide or spacer flag would make a later
  // write treat the neighbour as the other half.
  Cell e;
  e.bg = c.bg;
  return e;
}

}  // namespace

Screen::Screen(int rows, int cols, std::size_t history_limit)
    : primary_(rows, cols, history_limit), active_(&primary_), links_(1, kMaxLinks), clusters_(0, kMaxClusters) {
  // Margins and tab stops are read off the size of primary_, so they are set once it exists. alt_
  // stays null until set_alt_screen() first enters it.
  reset_margins();
  reset_tab_stops(0);
}

// --- Text ------------------------------------------------------------------

std::size_t Screen::print_mapped(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (!plain_ascii_ || insert_)) {
    const char32_t ch = charsets_.map(static_cast<unsigned char>(text[i++]));
    // map() can change whether ASCII is plain, for instance when a single shift is used up, so
    // this is checked after each character. Once it is plain and insert mode is off, the loop ends
    // and print_ascii() writes the rest in bulk.
    update_plain_ascii();
    put(ch, cell_width(ch));
  }
  return i;
}

void Screen::print_ascii(std::string_view text) {
  // Another character set or insert mode: one character at a time.
  const std::size_t mapped = plain_ascii_ && !insert_ ? 0 : print_mapped(text);
  std::size_t i = mapped;
  const std::size_t n = text.size();
  Grid& g = *active_;
  const int cols = g.cols();
  while (i < n) {
    // Each pass fills one row at most. With 80 columns, no side margins and the cursor at column
    // 70, 100 characters go out as 10, 80 and 10, with a wrap before the second and third run, and
    // the cursor ends at column 10.
    if (wrap_pending_) wrap();
    const int right = right_limit();
    const int col = cursor_.col;
    const auto room = static_cast<std::size_t>(right - col + 1);
    const std::size_t take = std::min(room, n - i);
    const char* chars = text.data() + i;
    // Without autowrap everything past the margin lands on its last
    // column, where the last character stays.
    const bool overflow = !autowrap_ && n - i > room;
    Row& r = g.row(cursor_.row);
    Cell* cells = r.cells.data();
    const int end = col + static_cast<int>(take);  // one past the last cell written
    // Only the two ends of the run can cut a two-cell character, as those in between are
    // overwritten whole. The half left outside the run is emptied.
    if ((cells[col].flags & cell_flag::kWideSpacer) && col > 0) cells[col - 1] = emptied(cells[col - 1]);
    if ((cells[end - 1].flags & cell_flag::kWide) && end < cols) cells[end] = emptied(cells[end]);
    // A cell as two words: the character and foreground, then the rest of
    // the pen.
    std::uint64_t words[2];
    std::memcpy(words, &pen_, sizeof words);
    // On a little-endian machine the character is the low half of the first word, so the mask
    // keeps just the foreground and each character is OR-ed in below it.
    const std::uint64_t look = words[0] & 0xFFFFFFFF00000000ull;
    Cell* out = cells + col;
    for (std::size_t k = 0; k < take; ++k) {
      words[0] = look | static_cast<unsigned char>(chars[k]);
      std::memcpy(out + k, words, sizeof words);
    }
    if (overflow) cells[end - 1].ch = static_cast<unsigned char>(text[n - 1]);
    if (end > r.used) r.used = end;
    // Filling the last column drops the soft-wrap mark. wrap() sets it again if the text really
    // runs on.
    if (end == cols) r.wrapped = false;
    i = overflow ? n : i + take;
    if (end > right) {
      cursor_.col = right;
      wrap_pending_ = autowrap_;
    } else {
      cursor_.col = end;
    }
  }
  // A last character printed through another set was noted as shown.
  if (n > mapped) {
    last_char_ = static_cast<unsigned char>(text[n - 1]);
    last_width_ = 1;
    last_flags_ = 0;
  }
}

void Screen::print(char32_t ch) {
  const int width = cell_width(ch);
  if (width < 0) {
    forget_last_char();  // a control that shows nothing
    return;
  }
  if (width == 0) {
    attach(ch);
    return;
  }
  put(ch, width);
}

// Settles a pending wrap first, then finds room for the width, shifts the row in insert mode,
// repairs two-cell characters it cuts, and writes. It also records the character for repeat(), so
// a caller need not.
void Screen::put(char32_t ch, int width, std::uint16_t flags) {
  if (wrap_pending_) wrap();
  Grid& g = *active_;
  const int cols = g.cols();
  // Side margins span at least two columns, so this is a one-column screen. Wrapping would not
  // help there, and the second half would be written past the row's end.
  if (width == 2 && right_limit() == left_limit()) width = 1;  // one column cannot hold it
  if (width == 2 && cursor_.col == right_limit()) {
    if (!autowrap_) return;  // it does not fit and cannot wrap: dropped, as other terminals do
    Row& r = cursor_row();
    Cell& last = r.cells[static_cast<std::size_t>(cursor_.col)];
    // With 80 columns and the cursor at 79, an empty column 79 is flagged as a wrap spacer and the
    // character goes to columns 0 and 1 of the next row. The flag tells this gap from a blank that
    // belongs to the text. At a side margin inside the row no such mark is left.
    if (cursor_.col == cols - 1 && is_empty_cell(last)) {
      last = Cell{};
      last.flags = cell_flag::kWrapSpacer;
      r.used = cols;
    }
    wrap();
  }
  // The limits, the column and the row are read only now, because a wrap above moves the cursor.
  const int right = right_limit();
  const int col = cursor_.col;
  Row& r = cursor_row();
  Cell* cells = r.cells.data();
  if (insert_) {
    // The rest of the row up to the margin moves right to make room.
    const int keep = right + 1 - col - width;
    if (keep > 0) std::copy_backward(cells + col, cells + col + keep, cells + col + width + keep);
    // A first half that lands on the margin has lost its second half to the shift.
    if (cells[right].flags & cell_flag::kWide) cells[right] = emptied(cells[right]);
    fix_wide_edge(r, right + 1, blank());
    if (r.used > col) r.used = std::min(cols, r.used + width);
  }
  const int last = col + width - 1;
  if ((cells[col].flags & cell_flag::kWideSpacer) && col > 0) cells[col - 1] = emptied(cells[col - 1]);
  if ((cells[last].flags & cell_flag::kWide) && last + 1 < cols) cells[last + 1] = emptied(cells[last + 1]);
  Cell c = pen_;
  c.ch = ch;
  c.flags |= flags;
  if (width == 2) {
    c.flags |= cell_flag::kWide;
    cells[col] = c;
    c.ch = 0;
    // The second half takes the pen's flags without the caller's. Marked as a cluster, its
    // character 0 would be read as entry 0, which is a valid id.
    c.flags = static_cast<std::uint16_t>(pen_.flags | cell_flag::kWideSpacer);
    cells[col + 1] = c;
    r.has_wide = true;
  } else {
    cells[col] = c;
  }
  // If the cursor stood on the second half of a two-cell character, the shift carried that half
  // here without its first.
  if (insert_) fix_wide_edge(r, col + width, blank());
  r.used = std::max(r.used, col + width);
  if (col + width >= cols) r.wrapped = false;
  last_char_ = ch;
  last_width_ = width;
  last_flags_ = flags;
  // The cursor never goes past the margin. It stays on the character just written, and the pending
  // wrap tells that state from a cursor that was moved there.
  if (col + width > right) {
    cursor_.col = right;
    wrap_pending_ = autowrap_;
  } else {
    cursor_.col = col + width;
  }
}

void Screen::attach(char32_t ch) {
  // With a wrap pending the cursor is still on the last character; otherwise that character is one
  // column to the left.
  int col = wrap_pending_ ? cursor_.col : cursor_.col - 1;
  if (col < 0) {
    forget_last_char();
    return;
  }
  Row& r = cursor_row();
  // Joined characters are kept in the first half of a two-cell character, so a spacer leads one
  // column further left.
  if ((r.cells[static_cast<std::size_t>(col)].flags & cell_flag::kWideSpacer) && col > 0) --col;
  Cell& c = r.cells[static_cast<std::size_t>(col)];
  std::u32string chars;
  if (c.flags & cell_flag::kCluster) {
    const std::u32string* cluster = clusters_.get(c.ch);
    if (cluster != nullptr) chars = *cluster;
  } else if (c.ch != 0) {
    chars.push_back(c.ch);
  }
  if (chars.empty()) {
    forget_last_char();  // nothing there to join: the character is dropped
    return;
  }
  // For an e followed by U+0301, both go into the cluster table and the cell holds the entry's id
  // with kCluster set in place of the e. A ninth character, or one the table refuses, leaves the
  // cell showing what it did before.
  if (chars.size() < kMaxClusterChars) {
    chars.push_back(ch);
    auto id = clusters_.intern(chars);
    // Compaction may renumber this very cell's cluster. That does no harm, since chars is a copy
    // taken beforehand and the cell is changed in place.
    if (!id && compact_if_worth_it()) id = clusters_.intern(chars);
    if (id) {
      c.ch = *id;
      c.flags |= cell_flag::kCluster;
    }
  }
  // REP repeats the character as its cell shows it, joined or not (a
  // compaction above may have given it a new entry).
  last_char_ = c.ch;
  last_width_ = (c.flags & cell_flag::kWide) ? 2 : 1;
  last_flags_ = c.flags & cell_flag::kCluster;
}

void Screen::repeat(int count) {
  if (last_width_ == 0) return;
  // More than a screenful only repeats whole rows of the same character.
  count = std::min(count, rows() * cols());
  for (int i = 0; i < count; ++i) put(last_char_, last_width_, last_flags_);
}

void Screen::wrap() {
  wrap_pending_ = false;
  // The mark has to be set before index(), which moves the cursor off this row or scrolls the row
  // away. A wrap between side margins joins only part of two rows, so it leaves no mark.
  if (right_limit() == cols() - 1 && left_limit() == 0) cursor_row().wrapped = true;
  const int left = left_limit();
  index();
  cursor_.col = left;
}

// --- Cursor ----------------------------------------------------------------

void Screen::set_cursor(int row, int col) {
  cursor_.row = std::clamp(row, 0, rows() - 1);
  cursor_.col = std::clamp(col, 0, cols() - 1);
  // A pending wrap belongs to the place the cursor had; kept after a move, it would send the next
  // character to another row.
  wrap_pending_ = false;
}

void Screen::move_to(int row, int col) {
  if (origin_) {
    // With margins at rows 5 and 10, row 2 becomes 7 and row 20 becomes 10, so in origin mode the
    // cursor cannot be placed outside the margins.
    row = std::clamp(row + top_, top_, bottom_);
    col = std::clamp(col + left_, left_, right_);
  }
  set_cursor(row, col);
}

void Screen::move_to_row(int row) {
  if (origin_) row = std::clamp(row + top_, top_, bottom_);
  set_cursor(row, cursor_.col);
}

void Screen::move_to_col(int col) {
  if (origin_) col = std::clamp(col + left_, left_, right_);
  set_cursor(cursor_.row, col);
}

void Screen::move_up(int n) {
  // With the top margin at 5, moving up 20 from row 8 stops at 5, while from row 3, already above
  // the region, it stops at 0.
  const int top = cursor_.row >= top_ ? top_ : 0;
  set_cursor(std::max(cursor_.row - n, top), cursor_.col);
}

void Screen::move_down(int n) {
  const int bottom = cursor_.row <= bottom_ ? bottom_ : rows() - 1;
  set_cursor(std::min(cursor_.row + n, bottom), cursor_.col);
}

void Screen::move_left(int n) { set_cursor(cursor_.row, std::max(cursor_.col - n, left_limit())); }

void Screen::move_right(int n) { set_cursor(cursor_.row, std::min(cursor_.col + n, right_limit())); }

void Screen::carriage_return() { set_cursor(cursor_.row, left_limit()); }

void Screen::line_feed() {
  index();
  if (new_line_) carriage_return();
}

void Screen::index() {
  wrap_pending_ = false;
  // Only the bottom margin scrolls, and only with the cursor between the side margins. Below the
  // region the cursor goes down to the last row and then stays there.
  if (cursor_.row == bottom_) {
    if (inside_side_margins()) scroll_region(top_, bottom_, 1);
  } else if (cursor_.row < rows() - 1) {
    ++cursor_.row;
  }
}

void Screen::reverse_index() {
  wrap_pending_ = false;
  if (cursor_.row == top_) {
    if (inside_side_margins()) scroll_region(top_, bottom_, -1);
  } else if (cursor_.row > 0) {
    --cursor_.row;
  }
}

void Screen::tab(int n) {
  const int from = cursor_.col;
  int col = from;
  if (n > 0) {
    const int right = right_limit();
    // With stops at every eighth column, two tabs from column 5 end at 16. When the stops run out
    // the cursor ends at the limit, so a huge n costs no more than one row's columns.
    while (n > 0 && col < right) {
      ++col;
      if (tab_stops_[static_cast<std::size_t>(col)]) --n;
    }
  } else {
    const int left = left_limit();
    while (n < 0 && col > left) {
      --col;
      if (tab_stops_[static_cast<std::size_t>(col)]) ++n;
    }
  }
  // A tab that cannot move leaves a wrap pending at the margin as it is:
  // the next character wraps, once, as it would have without the tab.
  if (col != from) set_cursor(cursor_.row, col);
}

void Screen::set_tab_stop() { tab_stops_[static_cast<std::size_t>(cursor_.col)] = true; }

void Screen::clear_tab_stop() { tab_stops_[static_cast<std::size_t>(cursor_.col)] = false; }

void Screen::clear_all_tab_stops() { std::fill(tab_stops_.begin(), tab_stops_.end(), false); }

void Screen::reset_tab_stops(int from) {
  tab_stops_.resize(static_cast<std::size_t>(cols()));
  // Stops below `from` are kept. Widening from 80 to 100 columns adds 80, 88 and 96 and leaves the
  // ones a program has set.
  for (int c = from; c < cols(); ++c) tab_stops_[static_cast<std::size_t>(c)] = c % 8 == 0;
}

// --- Settings --------------------------------------------------------------

void Screen::reset_margins() {
  top_ = 0;
  bottom_ = rows() - 1;
  left_ = 0;
  right_ = cols() - 1;
}

void Screen::set_scroll_region(int top, int bottom) {
  bottom = std::min(bottom, rows() - 1);
  // A refused region changes neither the margins nor the cursor; an accepted one also sends the
  // cursor home. On 24 rows, 3 to 99 is cut to 3 to 23.
  if (top < 0 || top >= bottom) return;
  top_ = top;
  bottom_ = bottom;
  move_to(0, 0);
}

void Screen::set_side_margins(int left, int right) {
  if (!side_margins_) return;
  right = std::min(right, cols() - 1);
  // This keeps at least two columns between the margins, which put() relies on for two-cell
  // characters.
  if (left < 0 || left >= right) return;
  left_ = left;
  right_ = right;
  move_to(0, 0);
}

void Screen::set_side_margins_mode(bool on) {
  side_margins_ = on;
  // Scrolling and inside_side_margins() read left_ and right_ without looking at the mode, so with
  // the mode off they must span the whole row.
  if (!on) {
    left_ = 0;
    right_ = cols() - 1;
  }
}

void Screen::column_mode(bool clear) {
  reset_margins();
  if (clear) erase_in_display(2, false);
  move_to(0, 0);
}

void Screen::set_origin_mode(bool on) {
  origin_ = on;
  move_to(0, 0);
}

void Screen::set_autowrap(bool on) {
  autowrap_ = on;
  // put() wraps on a pending wrap without checking autowrap, so it has to be dropped here.
  if (!on) wrap_pending_ = false;
}

void Screen::set_protected(bool on) {
  if (on) {
    pen_.flags |= cell_flag::kProtected;
  } else {
    pen_.flags &= static_cast<std::uint16_t>(~cell_flag::kProtected);
  }
}

void Screen::set_link(std::string_view uri) {
  if (uri.empty() || uri.size() > kMaxLinkLength) {
    pen_.link = 0;
    link_uri_.clear();
    return;
  }
  // The text is kept beside the id because compaction marks only links found in cells. The pen's
  // own link may be dropped and must then be interned again from this copy.
  link_uri_.assign(uri);
  auto id = links_.intern(link_uri_);
  if (!id && compact_if_worth_it()) id = links_.intern(link_uri_);
  pen_.link = id ? static_cast<std::uint16_t>(*id) : 0;
}

void Screen::designate(int slot, Charset set) {
  charsets_.slots[static_cast<std::size_t>(slot & 3)] = set;
  // Without this update print_ascii() could go on writing bytes unmapped through its bulk path.
  update_plain_ascii();
}

void Screen::shift_to(int slot) {
  charsets_.gl = static_cast<std::uint8_t>(slot & 3);
  update_plain_ascii();
}

void Screen::single_shift(int slot) {
  charsets_.single = static_cast<std::int8_t>(slot & 3);
  update_plain_ascii();
}

void Screen::save_cursor() {
  SavedCursor& s = saved_[alt_active() ? 1 : 0];
  s.at = cursor_;
  s.wrap_pending = wrap_pending_;
  // Fields are copied one by one so that the pen's link stays out: restoring the cursor leaves the
  // current link in force.
  s.fg = pen_.fg;
  s.bg = pen_.bg;
  s.flags = pen_.flags;
  s.origin = origin_;
  s.charsets = charsets_;
}

void Screen::restore_cursor() {
  const SavedCursor& s = saved_[alt_active() ? 1 : 0];
  // The saved place is already absolute. move_to() would add the margins a second time in origin
  // mode.
  set_cursor(s.at.row, s.at.col);
  // set_cursor() has just cleared the pending wrap, so it is put back after it, and only while
  // autowrap is on.
  wrap_pending_ = s.wrap_pending && autowrap_ && cursor_.col == s.at.col;
  pen_.fg = s.fg;
  pen_.bg = s.bg;
  pen_.flags = s.flags;
  // Set directly, since set_origin_mode() would move the cursor home.
  origin_ = s.origin;
  charsets_ = s.charsets;
  update_plain_ascii();
}

bool Screen::set_alt_screen(bool on, bool clear) {
  if (on == alt_active()) return false;
  if (on) {
    // The alternate grid is made on first use and keeps no history. Later switches reuse it with
    // its content unless `clear` is set.
    if (!alt_) alt_ = std::make_unique<Grid>(primary_.rows(), primary_.cols(), 0);
    if (clear) alt_->clear(Cell{});
    active_ = alt_.get();
  } else {
    active_ = &primary_;
  }
  ++switches_;
  return true;
}

void Screen::clear_alt() {
  if (alt_) alt_->clear(Cell{});
}

void Screen::soft_reset() {
  cursor_visible_ = true;
  origin_ = false;
  insert_ = false;
  autowrap_ = true;
  side_margins_ = false;
  reset_margins();
  // The link is left out of the pen's reset, and the cursor's place, the tab stops and the text
  // also stay.
  pen_.fg = color::kDefault;
  pen_.bg = color::kDefault;
  pen_.flags = 0;
  charsets_ = Charsets{};
  update_plain_ascii();
  saved_[alt_active() ? 1 : 0] = SavedCursor{};
}

void Screen::full_reset() {
  // Leaving through set_alt_screen() lets switches_ count the change, so readers notice it.
  if (alt_active()) set_alt_screen(false, false);
  clear_alt();
  soft_reset();
  saved_[0] = SavedCursor{};
  saved_[1] = SavedCursor{};
  new_line_ = false;
  cursor_style_ = CursorStyle::block;
  set_link({});
  reset_tab_stops(0);
  forget_last_char();
  primary_.clear(Cell{});
  set_cursor(0, 0);
}

// --- Reading ---------------------------------------------------------------

char32_t Screen::base_char(const Cell& c) const {
  if (c.flags & cell_flag::kCluster) {
    const std::u32string* cluster = clusters_.get(c.ch);
    // In a cluster cell `ch` is a table id, so it must not be shown as a character when the entry
    // is not found.
    return cluster != nullptr && !cluster->empty() ? (*cluster)[0] : U' ';
  }
  return c.ch == 0 ? U' ' : c.ch;
}

void Screen::append_text(const Cell& c, std::string& out) const {
  if (c.flags & cell_flag::kCluster) {
    if (const std::u32string* cluster = clusters_.get(c.ch)) {
      for (char32_t ch : *cluster) utf8::append(out, ch);
      return;
    }
  }
  // The second half of a two-cell character also holds 0 and would come out as a space, so a
  // caller that walks a row has to skip it.
  const char32_t ch = c.ch == 0 ? U' ' : c.ch;
  if (ch < 0x80) {
    out.push_back(static_cast<char>(ch));
  } else {
    utf8::append(out, ch);
  }
}

int Screen::char_count(const Cell& c) const {
  if (c.flags & cell_flag::kCluster) {
    if (const std::u32string* cluster = clusters_.get(c.ch)) return static_cast<int>(cluster->size());
  }
  return 1;
}

std::string_view Screen::link_uri(std::uint16_t id) const {
  const std::string* uri = links_.get(id);
  // The view points into the table and is not a copy, so it should not be held across calls that
  // may compact the links.
  return uri != nullptr ? std::string_view(*uri) : std::string_view();
}

bool Screen::compact_if_worth_it() {
  // A compaction visits every cell of both buffers and the history. When
  // the last one freed little, the tables hold mostly what is still shown,
  // and compacting for every new entry would cost that much per character:
  // then compact only once enough entries were refused to pay for it, and
  // refuse the entry (it is shown without its link or its zero-width
  // characters) until then.
  ++refused_;
  const std::size_t cells = (primary_.history_size() + 2 * static_cast<std::size_t>(rows())) * cols();
  // With 24 rows, 80 columns and 1000 history rows there are 83840 cells, so after a poor
  // compaction the next one waits for the 1310th refusal.
  if (!last_compaction_fruitful_ && refused_ * 64 < cells) return false;
  const std::size_t before = links_.size() + clusters_.size();
  compact_tables();
  const std::size_t after = links_.size() + clusters_.size();
  // Fruitful means at least a quarter was freed: going from 65536 entries to 49152 just counts.
  last_compaction_fruitful_ = (before - after) * 4 >= before;
  refused_ = 0;
  return true;
}

// Marks the entries that cells use, compacts both tables, then puts each cell's ids through the
// returned maps. Ids held anywhere else are not rewritten, apart from the pen's link at the end.
void Screen::compact_tables() {
  std::vector<bool> links_used(links_.size(), false);
  std::vector<bool> clusters_used(clusters_.size(), false);
  auto mark = [&](Cell& c) {
    if (c.link != 0 && c.link - links_.first_id() < links_used.size()) links_used[c.link - links_.first_id()] = true;
    if ((c.flags & cell_flag::kCluster) && c.ch < clusters_used.size()) clusters_used[c.ch] = true;
  };
  primary_.for_each_cell(mark);
  if (alt_) alt_->for_each_cell(mark);
  const auto link_map = links_.compact(links_used);
  const auto cluster_map = clusters_.compact(clusters_used);
  auto rewrite = [&](Cell& c) {
    if (c.link != 0) {
      const std::size_t i = c.link - links_.first_id();
      c.link = i < link_map.size() ? static_cast<std::uint16_t>(link_map[i]) : 0;
    }
    // Every cell's entry was marked used above, so each maps to a kept one.
    if ((c.flags & cell_flag::kCluster) && c.ch < cluster_map.size()) c.ch = cluster_map[c.ch];
  };
  // Each grid is rewritten just once, as a second pass would put new ids through a map meant for
  // old ones.
  primary_.for_each_cell(rewrite);
  if (alt_) alt_->for_each_cell(rewrite);
  if (pen_.link != 0) {
    const auto id = links_.intern(link_uri_);
    pen_.link = id ? static_cast<std::uint16_t>(*id) : 0;
  }
}

}  // namespace term

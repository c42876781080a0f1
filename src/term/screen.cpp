#include "term/screen.h"

#include <algorithm>
#include <cstring>

#include "term/utf8.h"

namespace term {
namespace {

constexpr std::size_t kMaxLinks = 65535;
constexpr std::size_t kMaxClusters = 65536;
constexpr std::size_t kMaxLinkLength = 8192;

}  // namespace

Screen::Screen(int rows, int cols, std::size_t history_limit)
    : primary_(rows, cols, history_limit), active_(&primary_), links_(1, kMaxLinks), clusters_(0, kMaxClusters) {}

Cell Screen::blank() const {
  Cell c;
  c.bg = pen_bg_;
  return c;
}

void Screen::put_glyph_slow(const std::uint32_t* chars, int max_chars, int width, bool protected_cell, int row,
                            int col) {
  Grid& g = *active_;
  const int cols = g.cols();
  if (row < 0 || row >= g.rows() || col < 0 || col >= cols) return;
  int count = 1;
  while (count < max_chars && chars[count] != 0) ++count;

  if (col == 0 && glyph_valid_ && !moved_since_glyph_ && row == glyph_row_ + 1) {
    const int end = glyph_col_ + glyph_width_;
    Row& above = g.row(glyph_row_);
    if (end == cols) {
      above.wrapped = true;
    } else if (width == 2 && end == cols - 1) {
      above.wrapped = true;
      Cell& last = above.cells[static_cast<std::size_t>(cols - 1)];
      if (is_empty_cell(last)) {
        last = Cell{};
        last.flags = cell_flag::kWrapSpacer;
        above.used = cols;
      }
    }
  }

  if (width == 2 && col + 1 >= cols) width = 1;
  if (width < 1) width = 1;
  Row& r = g.row(row);
  cached_row_index_ = row;
  cached_row_ = &r;
  Cell* cells = r.cells.data();
  Cell& target = cells[col];
  if ((target.flags & cell_flag::kWideSpacer) && col > 0) cells[col - 1] = Cell{0, color::kDefault, cells[col - 1].bg};
  if ((target.flags & cell_flag::kWide) && col + 1 < cols) cells[col + 1] = Cell{0, color::kDefault, cells[col + 1].bg};
  if (width == 2 && (cells[col + 1].flags & cell_flag::kWide) && col + 2 < cols)
    cells[col + 2] = Cell{0, color::kDefault, cells[col + 2].bg};

  std::uint16_t flags = pen_style_;
  if (protected_cell) flags |= cell_flag::kProtected;
  target.fg = pen_fg_;
  target.bg = pen_bg_;
  target.link = link_;
  target.ch = chars[0];
  if (count > 1) {
    std::u32string cluster(chars, chars + count);
    auto id = clusters_.intern(cluster);
    if (!id) {
      compact_tables();
      id = clusters_.intern(cluster);
    }
    if (id) {
      target.ch = *id;
      flags |= cell_flag::kCluster;
    }
  }
  r.used = std::max(r.used, col + width);
  if (width == 2) {
    r.has_wide = true;
    target.flags = flags | cell_flag::kWide;
    Cell& spacer = cells[col + 1];
    spacer = target;
    spacer.ch = 0;
    spacer.flags = static_cast<std::uint16_t>((flags & ~cell_flag::kCluster) | cell_flag::kWideSpacer);
  } else {
    target.flags = flags;
  }
  if (col + width >= cols) r.wrapped = false;

  glyph_valid_ = true;
  moved_since_glyph_ = false;
  glyph_row_ = row;
  glyph_col_ = col;
  glyph_width_ = width;
}

void Screen::move_cursor(int row, int col) {
  cursor_ = Grid::Point{row, col};
  // The core parks the cursor on the last column while a wrap is pending;
  // that is no movement.
  const bool parked =
      glyph_valid_ && row == glyph_row_ && col == active_->cols() - 1 && glyph_col_ + glyph_width_ == active_->cols();
  if (!parked) moved_since_glyph_ = true;
}

bool Screen::at_wrap_pending() const {
  return autowrap_ && glyph_valid_ && !moved_since_glyph_ && cursor_.row == glyph_row_ &&
         cursor_.col == active_->cols() - 1 && glyph_col_ + glyph_width_ == active_->cols();
}

bool Screen::scroll_rect(int top, int bottom, int left, int right, int down, int rightward) {
  Grid& g = *active_;
  if (left != 0 || right != g.cols() || rightward != 0) return false;
  drop_cached_row();
  if (down > 0) {
    g.scroll_up(top, bottom, down, blank());
  } else if (down < 0) {
    g.scroll_down(top, bottom, -down, blank());
  }
  if (glyph_valid_ && glyph_row_ >= top && glyph_row_ < bottom) {
    glyph_row_ -= down;
    if (glyph_row_ < top || glyph_row_ >= bottom) glyph_valid_ = false;
  }
  return true;
}

void Screen::move_rect(int dst_top, int dst_left, int src_top, int src_left, int height, int width) {
  Grid& g = *active_;
  const int rows = g.rows();
  const int cols = g.cols();
  if (height <= 0 || width <= 0) return;
  if (dst_top < 0 || src_top < 0 || dst_left < 0 || src_left < 0 || dst_top + height > rows ||
      src_top + height > rows || dst_left + width > cols || src_left + width > cols)
    return;
  const Cell empty = blank();
  auto move_row = [&](int k) {
    Row& dst = g.row(dst_top + k);
    const Row& src = g.row(src_top + k);
    if (&dst == &src) {
      std::memmove(dst.cells.data() + dst_left, src.cells.data() + src_left,
                   sizeof(Cell) * static_cast<std::size_t>(width));
    } else {
      std::copy_n(src.cells.begin() + src_left, width, dst.cells.begin() + dst_left);
      if (width == cols) dst.wrapped = src.wrapped;
    }
    dst.has_wide = dst.has_wide || src.has_wide;
    dst.used = std::max(dst.used, std::min(dst_left + width + 1, cols));
    fix_wide_edge(dst, dst_left, empty);
    fix_wide_edge(dst, dst_left + width, empty);
    if (dst_left + width == cols && width != cols) dst.wrapped = false;
  };
  if (dst_top > src_top) {
    for (int k = height - 1; k >= 0; --k) move_row(k);
  } else {
    for (int k = 0; k < height; ++k) move_row(k);
  }
  glyph_valid_ = false;
}

void Screen::erase_rect(int top, int bottom, int left, int right, bool selective) {
  const Cell empty = blank();
  for (int r = std::max(top, 0); r < bottom && r < active_->rows(); ++r)
    active_->erase(r, left, right, empty, selective);
}

void Screen::reset_pen() {
  pen_fg_ = color::kDefault;
  pen_bg_ = color::kDefault;
  pen_flags_ = 0;
  pen_style_ = extra_flags_;
}

void Screen::set_pen_flag(std::uint16_t flag, bool on) {
  if (on) {
    pen_flags_ |= flag;
  } else {
    pen_flags_ &= static_cast<std::uint16_t>(~flag);
  }
  pen_style_ = pen_flags_ | extra_flags_;
}

void Screen::set_link(std::string_view uri) {
  if (uri.empty() || uri.size() > kMaxLinkLength) {
    link_ = 0;
    link_uri_.clear();
    return;
  }
  link_uri_.assign(uri);
  auto id = links_.intern(link_uri_);
  if (!id) {
    compact_tables();
    id = links_.intern(link_uri_);
  }
  link_ = id ? static_cast<std::uint16_t>(*id) : 0;
}

bool Screen::set_alt_screen(bool on) {
  if (on == alt_active()) return false;
  if (on) {
    if (!alt_) alt_ = std::make_unique<Grid>(primary_.rows(), primary_.cols(), 0);
    alt_->clear(Cell{});
    active_ = alt_.get();
  } else {
    active_ = &primary_;
  }
  glyph_valid_ = false;
  drop_cached_row();
  ++switches_;
  return true;
}

void Screen::clear_primary() {
  primary_.clear(Cell{});
  glyph_valid_ = false;
  drop_cached_row();
}

Screen::ResizeMove Screen::resize(int rows, int cols) {
  const int old_cols = active_->cols();
  const bool pending = at_wrap_pending();
  const Grid::Point old = cursor_;
  Grid::Point place = cursor_;
  if (pending) place.col = glyph_col_;  // follow the last character, not the parked cursor

  Grid::Point now;
  if (alt_active()) {
    now = alt_->resize_plain(rows, cols, place);
    primary_.resize_reflow(rows, cols, std::nullopt);
  } else {
    now = primary_.resize_reflow(rows, cols, place);
    if (alt_) alt_->resize_plain(rows, cols, Grid::Point{});
  }
  rows = active_->rows();
  cols = active_->cols();

  ResizeMove move;
  glyph_valid_ = false;
  drop_cached_row();
  if (!pending) {
    move.delta_row = now.row - old.row;
    move.delta_col = now.col - old.col;
    return move;
  }
  // The core was waiting to wrap after the last character, now at `now`.
  // It stops waiting on any resize, so put its cursor where the next
  // character belongs: right after the last one, or at the start of the
  // next row when the line still reaches the margin.
  Grid::Point target{now.row, now.col + glyph_width_};
  if (target.col >= cols) {
    Grid& g = *active_;
    if (target.row == rows - 1) {
      g.scroll_up(0, rows, 1, Cell{});
      --target.row;
    }
    g.row(target.row).wrapped = true;
    target = Grid::Point{target.row + 1, 0};
  }
  // On a wider screen the core first steps one column right by itself.
  const int own_step = cols > old_cols ? 1 : 0;
  move.delta_row = target.row - old.row;
  move.delta_col = target.col - old.col - own_step;
  return move;
}

char32_t Screen::base_char(const Cell& c) const {
  if (c.flags & cell_flag::kCluster) {
    const std::u32string* cluster = clusters_.get(c.ch);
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
  return uri != nullptr ? std::string_view(*uri) : std::string_view();
}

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
  primary_.for_each_cell(rewrite);
  if (alt_) alt_->for_each_cell(rewrite);
  if (link_ != 0) {
    const auto id = links_.intern(link_uri_);
    link_ = id ? static_cast<std::uint16_t>(*id) : 0;
  }
}

}  // namespace term

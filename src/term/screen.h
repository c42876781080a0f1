#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "term/grid.h"
#include "term/intern_table.h"

namespace term {

enum class CursorStyle : std::uint8_t {
  block,
  underline,
  beam
};

// The screen side of the emulator core: the libvterm state machine tells it
// where characters go, what scrolls and what is erased, and it keeps the
// cells in two grids (the primary screen with its history, and the
// alternate screen). It also adds what the state machine leaves to its
// screen layer: soft-wrap tracking, hyperlinks and zero-width characters.
class Screen {
 public:
  Screen(int rows, int cols, std::size_t history_limit);

  // --- Driven by the core ---------------------------------------------
  // `chars` holds the base character and any zero-width characters after
  // it, ended by 0 or after `max_chars`.
  void put_glyph(const std::uint32_t* chars, int max_chars, int width, bool protected_cell, int row, int col) {
    // Plain characters on a row without two-cell characters are by far the
    // most common case; they skip the checks of the general path.
    if (width == 1 && chars[1] == 0 && !protected_cell && row == cached_row_index_ && col > 0 &&
        col < active_->cols()) {
      Row& r = *cached_row_;
      if (!r.has_wide) {
        r.cells[static_cast<std::size_t>(col)] = Cell{chars[0], pen_fg_, pen_bg_, pen_style_, link_};
        if (col >= r.used) r.used = col + 1;
        const int cols = active_->cols();
        if (col + 2 < cols) {
          // Far from the margin: nothing the wrap tracking needs to know.
          glyph_valid_ = false;
          return;
        }
        if (col + 1 == cols) r.wrapped = false;
        glyph_valid_ = true;
        moved_since_glyph_ = false;
        glyph_row_ = row;
        glyph_col_ = col;
        glyph_width_ = 1;
        return;
      }
    }
    put_glyph_slow(chars, max_chars, width, protected_cell, row, col);
  }
  void move_cursor(int row, int col);
  // Full-width scrolls only; false asks the core to move and erase itself.
  bool scroll_rect(int top, int bottom, int left, int right, int down, int rightward);
  void move_rect(int dst_top, int dst_left, int src_top, int src_left, int height, int width);
  void erase_rect(int top, int bottom, int left, int right, bool selective);

  void reset_pen();
  void set_pen_flag(std::uint16_t flag, bool on);
  void set_pen_foreground(Color c) { pen_fg_ = c; }
  void set_pen_background(Color c) { pen_bg_ = c; }
  // Dim and hidden, which the core does not track.
  void set_extra_pen(std::uint16_t flags) {
    extra_flags_ = flags;
    pen_style_ = pen_flags_ | extra_flags_;
  }
  // The hyperlink for characters written from now on; empty for none.
  void set_link(std::string_view uri);

  void set_cursor_visible(bool on) { cursor_visible_ = on; }
  void set_cursor_style(CursorStyle s) { cursor_style_ = s; }
  void set_autowrap(bool on) { autowrap_ = on; }
  void set_mouse_mode(int mode) { mouse_mode_ = mode; }
  // Returns true when the shown buffer changed.
  bool set_alt_screen(bool on);
  // Blank primary screen (history stays), as after a full reset.
  void clear_primary();

  struct ResizeMove {
    int delta_row = 0;
    int delta_col = 0;
  };
  // Resizes both grids; the result tells the core how its cursor moves.
  ResizeMove resize(int rows, int cols);

  // --- Read by the model ----------------------------------------------
  const Grid& grid() const { return *active_; }
  Grid& grid() { return *active_; }
  bool alt_active() const { return active_ != &primary_; }
  int rows() const { return primary_.rows(); }
  int cols() const { return primary_.cols(); }
  Grid::Point cursor() const { return cursor_; }
  bool cursor_visible() const { return cursor_visible_; }
  CursorStyle cursor_style() const { return cursor_style_; }
  int mouse_mode() const { return mouse_mode_; }
  // Counts switches between the buffers, so readers notice a switch even
  // when two happened between their looks.
  std::uint64_t buffer_switches() const { return switches_; }

  // The cell's base character; a space for a cell never written.
  char32_t base_char(const Cell& c) const;
  // Appends the cell's characters (base and zero-width) as UTF-8.
  void append_text(const Cell& c, std::string& out) const;
  // Number of characters that append_text writes.
  int char_count(const Cell& c) const;
  std::string_view link_uri(std::uint16_t id) const;

 private:
  void put_glyph_slow(const std::uint32_t* chars, int max_chars, int width, bool protected_cell, int row, int col);
  // Forgets the row cached for put_glyph (its place in the grid changed).
  void drop_cached_row() { cached_row_index_ = -1; }
  Cell blank() const;
  bool at_wrap_pending() const;
  // Frees table entries that no cell refers to any more.
  void compact_tables();

  Grid primary_;
  std::unique_ptr<Grid> alt_;
  Grid* active_;

  Color pen_fg_ = color::kDefault;
  Color pen_bg_ = color::kDefault;
  std::uint16_t pen_flags_ = 0;
  std::uint16_t extra_flags_ = 0;
  std::uint16_t pen_style_ = 0;  // pen_flags_ | extra_flags_
  std::uint16_t link_ = 0;
  std::string link_uri_;

  Grid::Point cursor_;
  bool cursor_visible_ = true;
  CursorStyle cursor_style_ = CursorStyle::block;
  bool autowrap_ = true;
  int mouse_mode_ = 0;
  std::uint64_t switches_ = 0;

  // The last character written, to recognise the core wrapping onto the
  // next row: it places the next character at column 0 of the row below
  // without moving the cursor in between.
  bool glyph_valid_ = false;
  bool moved_since_glyph_ = false;
  int glyph_row_ = 0;
  int glyph_col_ = 0;
  int glyph_width_ = 1;

  int cached_row_index_ = -1;
  Row* cached_row_ = nullptr;

  InternTable<std::string> links_;
  InternTable<std::u32string> clusters_;
};

}  // namespace term

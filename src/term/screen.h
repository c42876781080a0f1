#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "term/charset.h"
#include "term/grid.h"
#include "term/intern_table.h"

namespace term {

enum class CursorStyle : std::uint8_t {
  block,
  underline,
  beam
};

// The screen of the terminal: two grids (the primary screen with its
// history, and the alternate screen), the cursor, the pen, the margins,
// tab stops and character sets, and every operation that output carries
// out on them. The emulator decodes output into calls of these operations.
//
// Rows and columns are 0-based. Every operation keeps the cursor on the
// screen, and its work is bounded by the screen's size whatever numbers it
// is given.
class Screen {
 public:
  Screen(int rows, int cols, std::size_t history_limit);

  // --- Text -------------------------------------------------------------
  // Printable ASCII (0x20-0x7E), through the character set in use.
  void print_ascii(std::string_view text);
  // Any other character: wide ones take two cells, zero-width ones join the
  // character before the cursor, controls show nothing.
  void print(char32_t ch);
  // Prints the graphic character just printed again, `count` times (REP):
  // as it shows, with the zero-width characters joined to it.
  void repeat(int count);
  // Something other than a graphic character came: REP has nothing to
  // repeat until the next one.
  void forget_last_char() { last_width_ = 0; }

  // --- Cursor -----------------------------------------------------------
  // Absolute place (CUP); relative to the margins in origin mode.
  void move_to(int row, int col);
  void move_to_row(int row);  // VPA
  void move_to_col(int col);  // CHA, HPA
  // Relative moves stop at the margins when the cursor is inside them,
  // else at the screen's edge.
  void move_up(int n);
  void move_down(int n);
  void move_left(int n);
  void move_right(int n);
  void carriage_return();
  // LF, VT, FF: down one row, scrolling at the bottom margin (and to the
  // line's start in new-line mode).
  void line_feed();
  void index();          // IND
  void reverse_index();  // RI
  void tab(int n);       // forward (positive) or backward by n tab stops
  void set_tab_stop();
  void clear_tab_stop();
  void clear_all_tab_stops();

  // --- Editing ----------------------------------------------------------
  // 0: from the cursor on, 1: up to the cursor, 2: all; a selective erase
  // keeps protected cells.
  void erase_in_display(int mode, bool selective);
  void erase_in_line(int mode, bool selective);
  void clear_history();
  void erase_chars(int n);
  void insert_chars(int n);
  void delete_chars(int n);
  void insert_lines(int n);
  void delete_lines(int n);
  // Content of the scroll region moves up (SU) or down (SD).
  void scroll_up(int n);
  void scroll_down(int n);
  void fill_with_e();  // DECALN

  // --- Settings ---------------------------------------------------------
  // 0-based, both ends included; an empty or inverted region is refused.
  void set_scroll_region(int top, int bottom);
  void set_side_margins(int left, int right);
  void set_side_margins_mode(bool on);
  // DECCOLM, which never changes the width here, does what programs send
  // it for: every margin reset, the screen cleared (unless `clear` is
  // false: DECNCSM), the cursor home.
  void column_mode(bool clear);
  bool side_margins_mode() const { return side_margins_; }
  int top_margin() const { return top_; }
  int bottom_margin() const { return bottom_; }
  int left_margin() const { return left_; }
  int right_margin() const { return right_; }

  // The pen: colours and attributes of what is written from now on.
  Cell& pen() { return pen_; }
  const Cell& pen() const { return pen_; }
  void set_protected(bool on);
  // The hyperlink for characters written from now on; empty for none.
  void set_link(std::string_view uri);

  void set_origin_mode(bool on);
  bool origin_mode() const { return origin_; }
  void set_insert_mode(bool on) { insert_ = on; }
  bool insert_mode() const { return insert_; }
  void set_autowrap(bool on);
  bool autowrap() const { return autowrap_; }
  void set_new_line_mode(bool on) { new_line_ = on; }
  bool new_line_mode() const { return new_line_; }
  void set_cursor_visible(bool on) { cursor_visible_ = on; }
  void set_cursor_style(CursorStyle s) { cursor_style_ = s; }

  // Character sets (SCS, SO/SI, LS2/LS3, SS2/SS3).
  void designate(int slot, Charset set);
  void shift_to(int slot);
  void single_shift(int slot);

  // DECSC / DECRC: place, pen, origin mode and character sets; each buffer
  // keeps its own.
  void save_cursor();
  void restore_cursor();

  // Switches between the buffers; `clear` blanks the alternate one as it is
  // entered. Returns true when the shown buffer changed.
  bool set_alt_screen(bool on, bool clear);
  void clear_alt();
  // DECSTR and RIS. A full reset also blanks the primary screen (its
  // history stays) and leaves the alternate one.
  void soft_reset();
  void full_reset();

  // Resizes both buffers: the primary one rewraps its soft-wrapped lines,
  // the alternate one is cut or padded. The cursor stays with its text.
  void resize(int rows, int cols);

  // --- Read by the model ----------------------------------------------
  const Grid& grid() const { return *active_; }
  Grid& grid() { return *active_; }
  bool alt_active() const { return active_ != &primary_; }
  int rows() const { return primary_.rows(); }
  int cols() const { return primary_.cols(); }
  Grid::Point cursor() const { return cursor_; }
  // The cursor waits in the last column for the next character to wrap.
  bool wrap_pending() const { return wrap_pending_; }
  bool cursor_visible() const { return cursor_visible_; }
  CursorStyle cursor_style() const { return cursor_style_; }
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
  struct SavedCursor {
    Grid::Point at;
    bool wrap_pending = false;
    Color fg = color::kDefault;
    Color bg = color::kDefault;
    std::uint16_t flags = 0;
    bool origin = false;
    Charsets charsets;
  };

  // A cell that erasing or scrolling leaves: no character, the pen's
  // background.
  Cell blank() const {
    Cell c;
    c.bg = pen_.bg;
    return c;
  }
  Row& cursor_row() { return active_->row(cursor_.row); }
  // Writes one character of `width` cells at the cursor and moves on;
  // `flags` marks `ch` as a cluster's entry.
  void put(char32_t ch, int width, std::uint16_t flags = 0);
  // Prints ASCII one character at a time while another character set or
  // insert mode is in use; returns the number of characters printed.
  [[gnu::noinline]] std::size_t print_mapped(std::string_view text);
  // Adds a zero-width character to the character before the cursor.
  void attach(char32_t ch);
  // Goes on at the start of the next row, marking the row as soft-wrapped.
  void wrap();
  // The columns the cursor moves and wraps within: the side margins when
  // it is inside them, else the whole row.
  int left_limit() const { return side_margins_ && cursor_.col >= left_ ? left_ : 0; }
  int right_limit() const { return side_margins_ && cursor_.col <= right_ ? right_ : cols() - 1; }
  bool inside_side_margins() const { return cursor_.col >= left_ && cursor_.col <= right_; }
  bool full_width() const { return left_ == 0 && right_ == cols() - 1; }
  void set_cursor(int row, int col);
  // Moves the cells of rows [top, bottom] and columns [left, right] up
  // (n > 0) or down (n < 0), filling what opens up with blanks.
  void scroll_region(int top, int bottom, int n);
  void scroll_rect(int top, int bottom, int left, int right, int n);
  void reset_margins();
  void reset_tab_stops(int from);
  void update_plain_ascii() { plain_ascii_ = charsets_.plain(); }
  // Frees table entries that no cell refers to any more; true when it did.
  bool compact_if_worth_it();
  void compact_tables();

  Grid primary_;
  std::unique_ptr<Grid> alt_;
  Grid* active_;

  Cell pen_;  // colours, flags and link; `ch` unused
  std::string link_uri_;

  Grid::Point cursor_;
  bool wrap_pending_ = false;
  bool cursor_visible_ = true;
  CursorStyle cursor_style_ = CursorStyle::block;
  bool autowrap_ = true;
  bool origin_ = false;
  bool insert_ = false;
  bool new_line_ = false;

  int top_ = 0;
  int bottom_ = 0;
  bool side_margins_ = false;
  int left_ = 0;
  int right_ = 0;
  std::vector<bool> tab_stops_;

  Charsets charsets_;
  bool plain_ascii_ = true;  // ASCII prints as itself (no graphics set, no single shift)
  SavedCursor saved_[2];     // primary, alternate

  // For REP: the graphic character just printed, as written into its
  // cell (a cluster's entry, which may be 0, when `last_flags_` says so),
  // and its width; width 0 when anything else came after it.
  char32_t last_char_ = 0;
  int last_width_ = 0;
  std::uint16_t last_flags_ = 0;
  std::uint64_t switches_ = 0;

  InternTable<std::string> links_;
  InternTable<std::u32string> clusters_;
  std::size_t refused_ = 0;  // entries refused since the last compaction
  bool last_compaction_fruitful_ = true;
};

}  // namespace term

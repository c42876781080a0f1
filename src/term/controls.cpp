// What each escape sequence and control sequence does: one handler per
// sequence, and the table that names them, at the end.
#include <fmt/format.h>

#include <array>
#include <vector>

#include "term/emulator.h"
#include "term/sgr.h"

namespace term {

// The handlers share one signature, so the table can hold them as plain function pointers. They
// keep no state of their own: what they change lives in the Emulator and its screen_. The second
// argument of s.arg is the default for a parameter, while s.value is used where 0 is a choice in
// itself.
struct Controls {
  // --- Escape sequences ---------------------------------------------------

  static void save_cursor(Emulator& e, const Sequence&) { e.screen_.save_cursor(); }
  // The same pair of Screen calls serves ESC 7 and ESC 8, CSI s and CSI u, and modes 1048 and
  // 1049.
  static void restore_cursor(Emulator& e, const Sequence&) { e.screen_.restore_cursor(); }
  // The same flag as private mode 66, so either way of setting it shows in the other, and a soft
  // reset clears it.
  static void keypad_application(Emulator& e, const Sequence&) { e.modes_.app_keypad = true; }
  static void keypad_numeric(Emulator& e, const Sequence&) { e.modes_.app_keypad = false; }
  // Goes further than soft_reset below: it also forgets mode 95, for example.
  static void full_reset(Emulator& e, const Sequence&) { e.full_reset(); }
  static void index(Emulator& e, const Sequence&) { e.screen_.index(); }
  // The same as ESC D followed by a carriage return; index() alone keeps the column.
  static void next_line(Emulator& e, const Sequence&) {
    e.screen_.index();
    e.screen_.carriage_return();
  }
  static void set_tab_stop(Emulator& e, const Sequence&) { e.screen_.set_tab_stop(); }
  static void reverse_index(Emulator& e, const Sequence&) { e.screen_.reverse_index(); }
  // A single shift holds for the next character only, while the locking shifts below last until
  // another one replaces them.
  static void single_shift_2(Emulator& e, const Sequence&) { e.screen_.single_shift(2); }
  static void single_shift_3(Emulator& e, const Sequence&) { e.screen_.single_shift(3); }
  static void locking_shift_2(Emulator& e, const Sequence&) { e.screen_.shift_to(2); }
  static void locking_shift_3(Emulator& e, const Sequence&) { e.screen_.shift_to(3); }
  static void screen_alignment(Emulator& e, const Sequence&) { e.screen_.fill_with_e(); }

  // The table sends only sequences with one of ( ) * + here. These are neighbours in ASCII, so '*'
  // - '(' is 2 and the slot stays within 0 to 3. Their rows accept any final byte, which is how a
  // set that is not known reaches the default case.
  static void designate(Emulator& e, const Sequence& s) {
    const int slot = s.intermediates[0] - '(';  // ( ) * + name G0 to G3
    switch (s.final) {
      case 'B':
        e.screen_.designate(slot, Charset::ascii);
        break;
      case '0':
        e.screen_.designate(slot, Charset::dec_graphics);
        break;
      case 'A':
        e.screen_.designate(slot, Charset::uk);
        break;
      default:
        break;  // sets we do not draw leave the slot as it is
    }
  }

  // --- Cursor -------------------------------------------------------------

  static void cursor_up(Emulator& e, const Sequence& s) { e.screen_.move_up(s.arg(0, 1)); }
  static void cursor_down(Emulator& e, const Sequence& s) { e.screen_.move_down(s.arg(0, 1)); }
  static void cursor_forward(Emulator& e, const Sequence& s) { e.screen_.move_right(s.arg(0, 1)); }
  static void cursor_backward(Emulator& e, const Sequence& s) { e.screen_.move_left(s.arg(0, 1)); }
  static void cursor_next_line(Emulator& e, const Sequence& s) {
    e.screen_.move_down(s.arg(0, 1));
    e.screen_.carriage_return();
  }
  static void cursor_previous_line(Emulator& e, const Sequence& s) {
    e.screen_.move_up(s.arg(0, 1));
    e.screen_.carriage_return();
  }
  static void cursor_column(Emulator& e, const Sequence& s) { e.screen_.move_to_col(s.arg(0, 1) - 1); }
  static void cursor_row(Emulator& e, const Sequence& s) { e.screen_.move_to_row(s.arg(0, 1) - 1); }
  // Programs count rows and columns from 1 and the screen counts from 0, so "CSI 5;1H" becomes
  // move_to(4, 0). The other handlers that take a place or a margin subtract 1 for the same
  // reason.
  static void cursor_position(Emulator& e, const Sequence& s) { e.screen_.move_to(s.arg(0, 1) - 1, s.arg(1, 1) - 1); }
  // A row has no more tab stops than columns, so a count cut to cols() still reaches as far as the
  // one asked for. The sign gives the direction: tab_backward passes the same count negated.
  static void tab_forward(Emulator& e, const Sequence& s) { e.screen_.tab(std::min(s.arg(0, 1), e.screen_.cols())); }
  static void tab_backward(Emulator& e, const Sequence& s) { e.screen_.tab(-std::min(s.arg(0, 1), e.screen_.cols())); }
  // 0 clears the stop at the cursor and 3 clears them all; other values change nothing.
  static void tab_clear(Emulator& e, const Sequence& s) {
    if (s.value(0) == 0) e.screen_.clear_tab_stop();
    if (s.value(0) == 3) e.screen_.clear_all_tab_stops();
  }
  static void save_cursor_or_side_margins(Emulator& e, const Sequence& s) {
    // With side margins enabled "CSI s" sets them; otherwise it saves the
    // cursor (SCOSC).
    if (e.screen_.side_margins_mode()) {
      // A missing right margin means the last column. On a screen of 10 columns "CSI 3;6s" gives
      // columns 2 to 5, and a bare "CSI s" gives 0 to 9, the full width.
      e.screen_.set_side_margins(s.arg(0, 1) - 1, s.arg(1, e.screen_.cols()) - 1);
    } else if (s.count == 0) {
      // Only the bare form saves. "CSI 3;6s" with the mode off is a request for margins that does
      // not apply, and it must not overwrite the saved cursor.
      e.screen_.save_cursor();
    }
  }
  static void restore_cursor_csi(Emulator& e, const Sequence& s) {
    // Parameters make it some other request, so the cursor stays where it is.
    if (s.count == 0) e.screen_.restore_cursor();
  }
  static void cursor_style(Emulator& e, const Sequence& s) {
    const int v = s.value(0);
    // A value above 6 leaves both the shape and the blinking as they were.
    if (v > 6) return;
    // Values go in pairs, blinking then steady: 3 and 4 are the underline, 5 and 6 the beam. 0
    // acts like 1, a blinking block, which is why it is named apart from the odd numbers below.
    e.screen_.set_cursor_style(v <= 2 ? CursorStyle::block : v <= 4 ? CursorStyle::underline : CursorStyle::beam);
    // Private mode 12 reads and writes this same flag, so the later of the two sequences wins.
    e.cursor_blink_ = v == 0 || v % 2 == 1;
  }

  // --- Editing ------------------------------------------------------------

  static void erase_in_display(Emulator& e, const Sequence& s) {
    // 3 drops the scrollback and leaves the screen alone. It is tested before the leader, so "CSI
    // ?3J" does the same.
    if (s.value(0) == 3) {
      e.screen_.clear_history();
    } else {
      // A '?' asks for the selective erase, which spares cells marked as protected. erase_in_line
      // passes the leader on in the same way.
      e.screen_.erase_in_display(s.value(0), s.leader == '?');
    }
  }
  static void erase_in_line(Emulator& e, const Sequence& s) { e.screen_.erase_in_line(s.value(0), s.leader == '?'); }
  static void erase_chars(Emulator& e, const Sequence& s) { e.screen_.erase_chars(s.arg(0, 1)); }
  static void insert_chars(Emulator& e, const Sequence& s) { e.screen_.insert_chars(s.arg(0, 1)); }
  static void delete_chars(Emulator& e, const Sequence& s) { e.screen_.delete_chars(s.arg(0, 1)); }
  static void insert_lines(Emulator& e, const Sequence& s) { e.screen_.insert_lines(s.arg(0, 1)); }
  static void delete_lines(Emulator& e, const Sequence& s) { e.screen_.delete_lines(s.arg(0, 1)); }
  static void scroll_up(Emulator& e, const Sequence& s) { e.screen_.scroll_up(s.arg(0, 1)); }
  static void scroll_down(Emulator& e, const Sequence& s) {
    if (s.count <= 1) e.screen_.scroll_down(s.arg(0, 1));  // with more it is a mouse tracking request
  }
  // Needs the last printed character, so csi_dispatch may forget that character only after this
  // handler has run.
  static void repeat(Emulator& e, const Sequence& s) { e.screen_.repeat(s.arg(0, 1)); }
  // Only 1 turns protection on; 0, 2 and any other value turn it off for the text that follows.
  static void protection(Emulator& e, const Sequence& s) { e.screen_.set_protected(s.value(0) == 1); }
  static void scroll_region(Emulator& e, const Sequence& s) {
    // A missing bottom means the last row. With 5 rows "CSI 2;4r" gives rows 1 to 3, and a bare
    // "CSI r" gives 0 to 4, the whole screen.
    e.screen_.set_scroll_region(s.arg(0, 1) - 1, s.arg(1, e.screen_.rows()) - 1);
  }
  static void graphic_rendition(Emulator& e, const Sequence& s) { apply_sgr(s, e.screen_.pen()); }

  // --- Modes --------------------------------------------------------------

  struct Mode {
    bool dec;  // a private mode (CSI ? ... h)
    int number;
    // The getter answers DECRQM and the setter serves both CSI h and CSI l. The lambdas capture
    // nothing, which lets them become plain function pointers, so the emulator is passed in on
    // each call.
    bool (*get)(const Emulator&);
    void (*set)(Emulator&, bool);
  };

  // The key is the pair of kind and number: 4 without '?' is insert mode, while a private 4 is not
  // known here. The table is static, so the pointer returned stays valid after the call. Null
  // means the mode is not known; set_modes then skips it and request_mode answers 0.
  static const Mode* find_mode(bool dec, int number) {
    // Some entries share state. 1000, 1002 and 1003 all write mouse_mode_, so setting one makes
    // the other two read as reset, and resetting any of them turns tracking off whichever was set.
    // 47, 1047 and 1049 all read alt_active(), so entering by one shows as set in all three.
    static const Mode kModes[] = {
        {.dec = false,
         .number = 4,
         .get = [](const Emulator& e) { return e.screen_.insert_mode(); },
         .set = [](Emulator& e, bool on) { e.screen_.set_insert_mode(on); }},
        {.dec = false,
         .number = 20,
         .get = [](const Emulator& e) { return e.screen_.new_line_mode(); },
         .set = [](Emulator& e, bool on) { e.screen_.set_new_line_mode(on); }},
        {.dec = true,
         .number = 1,
         .get = [](const Emulator& e) { return e.modes_.app_cursor; },
         .set = [](Emulator& e, bool on) { e.modes_.app_cursor = on; }},
        // The width never changes, so the mode reads as reset; what
        // programs send it for still happens (see column_mode).
        {.dec = true,
         .number = 3,
         .get = [](const Emulator&) { return false; },
         .set = [](Emulator& e, bool) { e.screen_.column_mode(!e.keep_screen_on_column_mode_); }},
        {.dec = true,
         .number = 5,
         .get = [](const Emulator& e) { return e.reverse_video_; },
         .set = [](Emulator& e, bool on) { e.reverse_video_ = on; }},
        {.dec = true,
         .number = 6,
         .get = [](const Emulator& e) { return e.screen_.origin_mode(); },
         .set = [](Emulator& e, bool on) { e.screen_.set_origin_mode(on); }},
        {.dec = true,
         .number = 7,
         .get = [](const Emulator& e) { return e.screen_.autowrap(); },
         .set = [](Emulator& e, bool on) { e.screen_.set_autowrap(on); }},
        {.dec = true,
         .number = 12,
         .get = [](const Emulator& e) { return e.cursor_blink_; },
         .set = [](Emulator& e, bool on) { e.cursor_blink_ = on; }},
        {.dec = true,
         .number = 25,
         .get = [](const Emulator& e) { return e.screen_.cursor_visible(); },
         .set = [](Emulator& e, bool on) { e.screen_.set_cursor_visible(on); }},
        {.dec = true,
         .number = 47,
         .get = [](const Emulator& e) { return e.screen_.alt_active(); },
         .set = [](Emulator& e, bool on) { e.screen_.set_alt_screen(on, false); }},
        {.dec = true,
         .number = 66,
         .get = [](const Emulator& e) { return e.modes_.app_keypad; },
         .set = [](Emulator& e, bool on) { e.modes_.app_keypad = on; }},
        {.dec = true,
         .number = 69,
         .get = [](const Emulator& e) { return e.screen_.side_margins_mode(); },
         .set = [](Emulator& e, bool on) { e.screen_.set_side_margins_mode(on); }},
        {.dec = true,
         .number = 95,
         .get = [](const Emulator& e) { return e.keep_screen_on_column_mode_; },
         .set = [](Emulator& e, bool on) { e.keep_screen_on_column_mode_ = on; }},
        {.dec = true,
         .number = 1000,
         .get = [](const Emulator& e) { return e.mouse_mode_ == 1000; },
         .set = [](Emulator& e, bool on) { e.mouse_mode_ = on ? 1000 : 0; }},
        {.dec = true,
         .number = 1002,
         .get = [](const Emulator& e) { return e.mouse_mode_ == 1002; },
         .set = [](Emulator& e, bool on) { e.mouse_mode_ = on ? 1002 : 0; }},
        {.dec = true,
         .number = 1003,
         .get = [](const Emulator& e) { return e.mouse_mode_ == 1003; },
         .set = [](Emulator& e, bool on) { e.mouse_mode_ = on ? 1003 : 0; }},
        {.dec = true,
         .number = 1004,
         .get = [](const Emulator& e) { return e.modes_.focus_events; },
         .set = [](Emulator& e, bool on) { e.modes_.focus_events = on; }},
        {.dec = true,
         .number = 1005,
         .get = [](const Emulator& e) { return e.modes_.utf8_mouse; },
         .set = [](Emulator& e, bool on) { e.modes_.utf8_mouse = on; }},
        {.dec = true,
         .number = 1006,
         .get = [](const Emulator& e) { return e.modes_.sgr_mouse; },
         .set = [](Emulator& e, bool on) { e.modes_.sgr_mouse = on; }},
        {.dec = true,
         .number = 1015,
         .get = [](const Emulator& e) { return e.urxvt_mouse_; },
         .set = [](Emulator& e, bool on) { e.urxvt_mouse_ = on; }},
        {.dec = true,
         .number = 1047,
         .get = [](const Emulator& e) { return e.screen_.alt_active(); },
         .set =
             [](Emulator& e, bool on) {
               // Leaving clears the alternate screen.
               if (!on && e.screen_.alt_active()) e.screen_.clear_alt();
               // Comes after clear_alt, which has to run while the alternate screen is still the
               // active one. The false asks for no clearing on entry, unlike the true that 1049
               // passes. Mode 47 differs from this one only in leaving without the clear.
               e.screen_.set_alt_screen(on, false);
             }},
        {.dec = true,
         .number = 1048,
         .get = [](const Emulator&) { return false; },
         .set =
             [](Emulator& e, bool on) {
               // Saving and restoring are actions and leave no state to ask for, so the getter is
               // always false and DECRQM answers 2.
               if (on) {
                 e.screen_.save_cursor();
               } else {
                 e.screen_.restore_cursor();
               }
             }},
        {.dec = true,
         .number = 1049,
         .get = [](const Emulator& e) { return e.screen_.alt_active(); },
         .set =
             [](Emulator& e, bool on) {
               // The cursor is saved on the primary screen, the alternate one
               // starts blank; leaving restores the cursor.
               if (on) {
                 // Setting the mode twice must change nothing. Going on would save the cursor of
                 // the alternate screen and blank what is drawn there.
                 if (e.screen_.alt_active()) return;
                 // Before the switch, while the primary screen's cursor is still the current one.
                 e.screen_.save_cursor();
                 e.screen_.set_alt_screen(true, true);
               } else {
                 // The switch back comes first, so that the cursor is restored on the primary
                 // screen. After "main", a visit to the alternate screen ends with the cursor at
                 // column 4 again.
                 e.screen_.set_alt_screen(false, false);
                 e.screen_.restore_cursor();
               }
             }},
        {.dec = true,
         .number = 2004,
         .get = [](const Emulator& e) { return e.modes_.bracketed_paste; },
         .set = [](Emulator& e, bool on) { e.modes_.bracketed_paste = on; }},
        {.dec = true,
         .number = 2026,
         .get = [](const Emulator& e) { return e.holding_; },
         .set =
             [](Emulator& e, bool on) {
               if (on) e.begin_sync();
             }},
    };
    for (const Mode& m : kModes)
      if (m.dec == dec && m.number == number) return &m;
    return nullptr;
  }

  // One sequence may name several modes, and they act from left to right: "CSI ?7;3h" turns
  // autowrap on and then does the column mode's reset. The leader counts for the whole list. A
  // number that is not known is passed over and the ones after it still act.
  static void set_modes(Emulator& e, const Sequence& s, bool on) {
    for (int i = 0; i < s.count; ++i) {
      // A sub-parameter belongs to the parameter before it and must not be read as a mode number.
      if (s.is_sub(i)) continue;
      if (const Mode* m = find_mode(s.leader == '?', s.value(i))) m->set(e, on);
    }
  }
  static void set_mode(Emulator& e, const Sequence& s) { set_modes(e, s, true); }
  static void reset_mode(Emulator& e, const Sequence& s) { set_modes(e, s, false); }

  // DECRQM: 1 set, 2 reset, 0 not recognised.
  static void request_mode(Emulator& e, const Sequence& s) {
    const bool dec = s.leader == '?';
    const Mode* m = find_mode(dec, s.value(0));
    // Mode 95 once set answers "CSI ?95;1$y". Modes 3 and 1048 have getters that are always false,
    // so they answer 2 even right after being set.
    const int state = m == nullptr ? 0 : m->get(e) ? 1 : 2;
    // The '?' is sent back because the same number can name both a private and an ANSI mode.
    e.reply(fmt::format("\x1b[{}{};{}$y", dec ? "?" : "", s.value(0), state));
  }

  // Clears only these two flags outside the screen. Mouse tracking, bracketed paste and mode 95
  // are not touched here, and a test relies on mode 95 lasting through it.
  static void soft_reset(Emulator& e, const Sequence&) {
    e.screen_.soft_reset();
    e.modes_.app_cursor = false;
    e.modes_.app_keypad = false;
  }

  // --- Reports ------------------------------------------------------------

  static void device_status(Emulator& e, const Sequence& s) {
    const Screen& screen = e.screen_;
    // 5 asks whether the terminal works, and the answer is always that it does. 6 asks for the
    // cursor's place. Other values get no reply.
    if (s.value(0) == 5) {
      e.reply("\x1b[0n");
    } else if (s.value(0) == 6) {
      // In origin mode the place is counted from the margins.
      int row = screen.cursor().row;
      int col = screen.cursor().col;
      if (screen.origin_mode()) {
        row -= screen.top_margin();
        col -= screen.left_margin();
      }
      // The private form of the question gets the '?' back in its answer.
      e.reply(fmt::format("\x1b[{}{};{}R", s.leader == '?' ? "?" : "", row + 1, col + 1));
    }
  }
  static void device_attributes(Emulator& e, const Sequence& s) {
    // The text is fixed and does not depend on any mode. Only parameter 0 is answered.
    if (s.value(0) == 0) e.reply("\x1b[?1;2c");
  }
  static void secondary_device_attributes(Emulator& e, const Sequence& s) {
    if (s.value(0) == 0) e.reply("\x1b[>0;100;0c");
  }

  // Handles three operations: 18 reports the size in characters, 22 pushes the title and 23 pops
  // it. The second parameter picks what is pushed or popped: 0 for icon name and title, 2 for the
  // title alone. A 1, the icon name alone, is ignored, as are all other operations.
  static void window_op(Emulator& e, const Sequence& s) {
    constexpr std::size_t kMaxTitleStack = 4096;
    const int op = s.value(0);
    const int which = s.value(1);
    if (op == 18) {
      e.reply(fmt::format("\x1b[8;{};{}t", e.screen_.rows(), e.screen_.cols()));
    } else if (op == 22 && (which == 0 || which == 2)) {
      // At the limit the oldest entry goes, so the latest pushes can still be popped and output
      // that only pushes cannot grow the stack without end.
      if (e.title_stack_.size() >= kMaxTitleStack) e.title_stack_.pop_front();
      // Pushed even when no title has been set, so that each pop still meets its own push.
      e.title_stack_.push_back(e.title_);
    } else if (op == 23 && (which == 0 || which == 2) && !e.title_stack_.empty()) {
      // Moved out first, since pop_back destroys the entry. With an empty stack the condition
      // above fails and the current title stays.
      e.title_ = std::move(e.title_stack_.back());
      e.title_stack_.pop_back();
      // The restored title is reported like a new one, but only if there was one when it was
      // pushed.
      if (e.title_) e.collector_.title(*e.title_);
    }
  }
};

namespace {

// The two kinds share final bytes: 'D' after ESC is index, while after CSI it moves the cursor
// left.
enum class Kind : std::uint8_t {
  esc,
  csi
};

// One way to recognise a sequence, and the handler for it. Kind, leader and intermediates must all
// be equal for a row to match, and a leader of 0 matches only a sequence without one. That is why
// "CSI J" and "CSI ?J" need a row each, though they share a handler.
struct ControlRow {
  Kind kind;
  char leader = 0;
  // Compared as a whole, so a sequence with one more intermediate than the row does not match.
  std::string_view intermediate;
  char final = 0;  // 0: any final byte
  void (*run)(Emulator&, const Sequence&);
};

// --- The table ----------------------------------------------------------

constexpr ControlRow kRows[] = {
    {.kind = Kind::esc, .final = '7', .run = Controls::save_cursor},
    {.kind = Kind::esc, .final = '8', .run = Controls::restore_cursor},
    {.kind = Kind::esc, .final = '=', .run = Controls::keypad_application},
    {.kind = Kind::esc, .final = '>', .run = Controls::keypad_numeric},
    {.kind = Kind::esc, .final = 'c', .run = Controls::full_reset},
    {.kind = Kind::esc, .final = 'D', .run = Controls::index},
    {.kind = Kind::esc, .final = 'E', .run = Controls::next_line},
    {.kind = Kind::esc, .final = 'H', .run = Controls::set_tab_stop},
    {.kind = Kind::esc, .final = 'M', .run = Controls::reverse_index},
    {.kind = Kind::esc, .final = 'N', .run = Controls::single_shift_2},
    {.kind = Kind::esc, .final = 'O', .run = Controls::single_shift_3},
    {.kind = Kind::esc, .final = 'n', .run = Controls::locking_shift_2},
    {.kind = Kind::esc, .final = 'o', .run = Controls::locking_shift_3},
    {.kind = Kind::esc, .intermediate = "#", .final = '8', .run = Controls::screen_alignment},
    {.kind = Kind::esc, .intermediate = "(", .run = Controls::designate},
    {.kind = Kind::esc, .intermediate = ")", .run = Controls::designate},
    {.kind = Kind::esc, .intermediate = "*", .run = Controls::designate},
    {.kind = Kind::esc, .intermediate = "+", .run = Controls::designate},

    {.kind = Kind::csi, .final = '@', .run = Controls::insert_chars},
    {.kind = Kind::csi, .final = 'A', .run = Controls::cursor_up},
    {.kind = Kind::csi, .final = 'B', .run = Controls::cursor_down},
    {.kind = Kind::csi, .final = 'C', .run = Controls::cursor_forward},
    {.kind = Kind::csi, .final = 'D', .run = Controls::cursor_backward},
    {.kind = Kind::csi, .final = 'E', .run = Controls::cursor_next_line},
    {.kind = Kind::csi, .final = 'F', .run = Controls::cursor_previous_line},
    {.kind = Kind::csi, .final = 'G', .run = Controls::cursor_column},
    {.kind = Kind::csi, .final = 'H', .run = Controls::cursor_position},
    {.kind = Kind::csi, .final = 'I', .run = Controls::tab_forward},
    {.kind = Kind::csi, .final = 'J', .run = Controls::erase_in_display},
    {.kind = Kind::csi, .leader = '?', .final = 'J', .run = Controls::erase_in_display},
    {.kind = Kind::csi, .final = 'K', .run = Controls::erase_in_line},
    {.kind = Kind::csi, .leader = '?', .final = 'K', .run = Controls::erase_in_line},
    {.kind = Kind::csi, .final = 'L', .run = Controls::insert_lines},
    {.kind = Kind::csi, .final = 'M', .run = Controls::delete_lines},
    {.kind = Kind::csi, .final = 'P', .run = Controls::delete_chars},
    {.kind = Kind::csi, .final = 'S', .run = Controls::scroll_up},
    {.kind = Kind::csi, .final = 'T', .run = Controls::scroll_down},
    {.kind = Kind::csi, .final = 'X', .run = Controls::erase_chars},
    {.kind = Kind::csi, .final = 'Z', .run = Controls::tab_backward},
    {.kind = Kind::csi, .final = '`', .run = Controls::cursor_column},
    {.kind = Kind::csi, .final = 'a', .run = Controls::cursor_forward},
    {.kind = Kind::csi, .final = 'b', .run = Controls::repeat},
    {.kind = Kind::csi, .final = 'c', .run = Controls::device_attributes},
    {.kind = Kind::csi, .leader = '>', .final = 'c', .run = Controls::secondary_device_attributes},
    {.kind = Kind::csi, .final = 'd', .run = Controls::cursor_row},
    {.kind = Kind::csi, .final = 'e', .run = Controls::cursor_down},
    {.kind = Kind::csi, .final = 'f', .run = Controls::cursor_position},
    {.kind = Kind::csi, .final = 'g', .run = Controls::tab_clear},
    {.kind = Kind::csi, .final = 'h', .run = Controls::set_mode},
    {.kind = Kind::csi, .leader = '?', .final = 'h', .run = Controls::set_mode},
    {.kind = Kind::csi, .final = 'j', .run = Controls::cursor_backward},
    {.kind = Kind::csi, .final = 'k', .run = Controls::cursor_up},
    {.kind = Kind::csi, .final = 'l', .run = Controls::reset_mode},
    {.kind = Kind::csi, .leader = '?', .final = 'l', .run = Controls::reset_mode},
    {.kind = Kind::csi, .final = 'm', .run = Controls::graphic_rendition},
    {.kind = Kind::csi, .final = 'n', .run = Controls::device_status},
    {.kind = Kind::csi, .leader = '?', .final = 'n', .run = Controls::device_status},
    {.kind = Kind::csi, .intermediate = "!", .final = 'p', .run = Controls::soft_reset},
    {.kind = Kind::csi, .intermediate = "$", .final = 'p', .run = Controls::request_mode},
    {.kind = Kind::csi, .leader = '?', .intermediate = "$", .final = 'p', .run = Controls::request_mode},
    {.kind = Kind::csi, .intermediate = " ", .final = 'q', .run = Controls::cursor_style},
    {.kind = Kind::csi, .intermediate = "\"", .final = 'q', .run = Controls::protection},
    {.kind = Kind::csi, .final = 'r', .run = Controls::scroll_region},
    {.kind = Kind::csi, .final = 's', .run = Controls::save_cursor_or_side_margins},
    {.kind = Kind::csi, .final = 't', .run = Controls::window_op},
    {.kind = Kind::csi, .final = 'u', .run = Controls::restore_cursor_csi},
};

// The rows by final byte, so a dispatch looks at a handful at most. Never
// freed: a terminal's output thread may still be dispatching while the
// process ends.
const ControlRow* find(Kind kind, const Sequence& s) {
  using ByFinal = std::array<std::vector<const ControlRow*>, 128>;
  // Built on the first call and once only, as the language guarantees for a static local even when
  // threads meet here. The lists point into kRows, which lasts as long as the program.
  static const ByFinal& kByFinal = *[] {
    auto* by_final_table = new ByFinal();
    ByFinal& by_final = *by_final_table;
    for (const ControlRow& r : kRows) {
      if (r.final != 0) by_final[static_cast<std::size_t>(r.final)].push_back(&r);
    }
    // Rows for any final byte go into all 128 lists. A second pass puts them at the end, so a row
    // that names its final byte is tried first.
    for (const ControlRow& r : kRows) {
      if (r.final != 0) continue;
      for (auto& list : by_final) list.push_back(&r);
    }
    return by_final_table;
  }();
  // Plain char may be signed, and a byte of 0x80 or more would then turn into a huge index. As
  // unsigned it is caught by the check below, which keeps the index inside the 128 lists.
  const auto final = static_cast<unsigned char>(s.final);
  if (final >= 128) return nullptr;
  for (const ControlRow* r : kByFinal[final]) {
    // For "CSI ?3$p" the list for 'p' holds soft_reset and two rows of request_mode; the leader
    // '?' picks the second of those.
    if (r->kind == kind && r->leader == s.leader && r->intermediate == s.intermediate()) return r;
  }
  return nullptr;
}

}  // namespace

// After any sequence, known or not, REP has nothing to repeat. Forgotten
// before the handler where that is no REP, which leaves it a tail call.
void Emulator::esc_dispatch(const Sequence& seq) {
  screen_.forget_last_char();
  // A sequence without a row is dropped silently: no reply, and nothing else changes.
  if (const ControlRow* row = find(Kind::esc, seq)) row->run(*this, seq);
}

// The short way for 'm' skips the table search. It asks for no leader and no intermediate, because
// a sequence such as "CSI >4m" is not a colour change; that one goes on to the search, finds no
// row and leaves the pen alone.
void Emulator::csi_dispatch(const Sequence& seq) {
  // Colours and attributes are most of all control sequences.
  if (seq.final == 'm' && seq.leader == 0 && seq.intermediate_count == 0) {
    screen_.forget_last_char();
    apply_sgr(seq, screen_.pen());
    return;
  }
  if (const ControlRow* row = find(Kind::csi, seq)) row->run(*this, seq);
  screen_.forget_last_char();  // after REP has read it
}

}  // namespace term

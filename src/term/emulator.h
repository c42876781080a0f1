#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "term/effects.h"
#include "term/modes.h"
#include "term/parser.h"
#include "term/screen.h"
#include "term/selection.h"

namespace term {

// The emulator core of one terminal: the parser turns output into the
// screen's operations (controls.cpp says which sequence does what), and
// around the screen it keeps the input modes, titles and the title stack,
// synchronized updates, the viewport into the history and the selection.
// Events leave through the `Collector`.
class Emulator final : private Parser::Handler {
 public:
  // Output held back by a synchronized update is released at the latest
  // after this long or at this size.
  static constexpr std::chrono::milliseconds kSyncTimeout{150};
  static constexpr std::size_t kSyncLimit = 2 << 20;

  Emulator(int cols, int rows, std::size_t scrollback, Collector collector);
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  void feed(std::string_view bytes);
  // Releases held-back output whose synchronized update timed out.
  void settle();
  void resize(int cols, int rows);

  const Screen& screen() const { return screen_; }
  Modes modes() const;

  std::size_t display_offset() const { return display_offset_; }
  void set_display_offset(std::size_t offset);
  void scroll(std::int64_t delta);

  void start_selection(SelectionKind kind, Point at, Side side);
  void extend_selection(Point to, Side side);
  void clear_selection() { selection_.reset(); }
  std::optional<SelectionRange> selection_range() const;
  std::optional<std::string> selection_text() const;

  // Absolute line number of a line of the shown buffer, and back.
  std::int64_t absolute(int line) const { return screen_.grid().lines_above() + line; }
  // Lines long gone come out as far above the history (clamped to int).
  int relative(std::int64_t absolute_line) const {
    const std::int64_t line = absolute_line - screen_.grid().lines_above();
    return static_cast<int>(std::clamp<std::int64_t>(line, -(std::int64_t{1} << 30), std::int64_t{1} << 30));
  }

 private:
  friend struct Controls;

  // Parser::Handler
  void print_ascii(std::string_view text) override { screen_.print_ascii(text); }
  void print(char32_t ch) override { screen_.print(ch); }
  void execute(unsigned char control) override;
  void esc_dispatch(const Sequence& seq) override;
  void csi_dispatch(const Sequence& seq) override;
  void osc_dispatch(std::string_view payload) override;
  void dcs_dispatch(const Sequence& seq, std::string_view data) override;
  void dropped() override { screen_.forget_last_char(); }

  // Parses bytes until a synchronized update begins; returns what is left.
  std::string_view run(std::string_view bytes);
  void release_held(bool force);
  void begin_sync();
  void reply(std::string_view bytes) { collector_.reply(bytes); }
  void full_reset();

  Parser parser_;
  Screen screen_;
  Collector collector_;

  // Modes kept here because they shape input or replies, not the screen.
  Modes modes_;
  int mouse_mode_ = 0;  // 1000, 1002 or 1003; 0 for none
  bool urxvt_mouse_ = false;
  bool reverse_video_ = false;
  bool cursor_blink_ = false;
  bool keep_screen_on_column_mode_ = false;  // DECNCSM

  std::optional<std::string> title_;
  std::deque<std::optional<std::string>> title_stack_;

  bool holding_ = false;
  std::string held_;
  std::size_t held_searched_ = 0;
  std::chrono::steady_clock::time_point held_since_;

  std::size_t display_offset_ = 0;
  std::optional<Selection> selection_;
};

}  // namespace term

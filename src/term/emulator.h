#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "term/effects.h"
#include "term/modes.h"
#include "term/output_filter.h"
#include "term/screen.h"
#include "term/selection.h"

struct VTerm;

namespace term {

// The emulator core of one terminal: libvterm's parser and state machine
// driving our screen, with what libvterm lacks added around it (modes it
// keeps to itself, dim and hidden text, hyperlinks, titles and the title
// stack, clipboard stores, synchronized updates, scrollback, reflow, the
// viewport and the selection). Events leave through the `Collector`.
class Emulator final : private OutputFilter::Target {
 public:
  // Output held back by a synchronized update is released at the latest
  // after this long or at this size.
  static constexpr std::chrono::milliseconds kSyncTimeout{150};
  static constexpr std::size_t kSyncLimit = 2 << 20;

  Emulator(int cols, int rows, std::size_t scrollback, Collector collector);
  ~Emulator() override;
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
  friend struct CoreHooks;

  // OutputFilter::Target
  void pass(std::string_view bytes) override;
  void osc(std::string_view payload) override;
  void control(const ControlSequence& seq, OutputFilter& filter) override;
  void escape(char final, OutputFilter& filter) override;

  // Runs bytes through filter and core until a synchronized update begins;
  // returns what is left.
  std::string_view run(std::string_view bytes);
  void release_held(bool force);
  void set_mode(int mode, bool on, OutputFilter& filter);
  void set_extra_pen(std::uint16_t flags, OutputFilter& filter);
  void full_reset();
  void reply(std::string_view bytes);
  bool window_op(const long* args, int count);

  VTerm* vt_ = nullptr;
  Screen screen_;
  OutputFilter filter_;
  Collector collector_;
  Modes modes_;
  bool autowrap_ = true;
  std::uint16_t extra_pen_ = 0;
  std::uint16_t saved_extra_pen_ = 0;
  std::optional<std::string> title_;
  std::vector<std::optional<std::string>> title_stack_;

  bool holding_ = false;
  std::string held_;
  std::size_t held_searched_ = 0;
  std::chrono::steady_clock::time_point held_since_;

  std::size_t display_offset_ = 0;
  std::optional<Selection> selection_;
};

}  // namespace term

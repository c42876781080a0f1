#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "attention/frame.h"

// What moves by itself on a terminal's screen, learned from its frames: a
// cell that changes from one thing to another in two frames within a short
// while, with no key typed and no resize just before, is live (a spinner of
// any glyphs, a blinking mark, a clock, a counter, a status line, lines
// scrolling in a pane). A cell changed once is not: that is the screen
// saying something else. What moved stays live a while after it stopped,
// so a slow clock keeps its place; a resize forgets it all, the rows then
// holding other things.
//
//   LiveCells cells;
//   cells.see(now, frame, /*provoked=*/false);  // every frame
//   const auto live = cells.live(now);          // spans of the last frame's rows
//
// Not synchronised; time is the caller's.
namespace attention {

// Two changes of a cell this close make it live, and it stays so this long
// after its last change.
inline constexpr std::uint64_t kLivePairMs = 2'500;
inline constexpr std::uint64_t kLiveHoldMs = 10'000;

class LiveCells {
 public:
  // A frame read at `now`. `provoked`: a key was typed or the terminal
  // resized just before, so what changed answers that and says nothing of
  // what moves by itself.
  void see(std::uint64_t now, const Frame& frame, bool provoked);
  // The rows hold other things now: nothing learned stands.
  void forget();
  // The live cells of the last frame's rows at `now`, top first, the rows
  // numbered as in that frame.
  std::vector<LiveSpan> live(std::uint64_t now) const;

 private:
  struct Cell {
    char32_t shown = U' ';
    std::uint64_t last = 0;    // when it last changed from one thing to another
    std::uint64_t before = 0;  // the change before that
  };
  using Row = std::vector<Cell>;
  // The last frame's rows, by their place (row + shift).
  std::deque<Row> rows_;
  std::int64_t first_ = 0;  // the place of rows_.front()
};

}  // namespace attention

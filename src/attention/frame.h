#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// One frame of a terminal's screen as the attention reads it, and the lines
// its program wrote there. The terminal's model makes the frame (its
// screen_frame); the rules read the lines, where a line the terminal
// wrapped onto several rows is one line again, so that a narrower terminal
// asks the same words.
//
//   const attention::Lines lines = attention::lines_of(frame);
//   for (const auto& line : lines.lines) ... line.text, line.row ...
namespace attention {

struct Frame {
  std::string_view text;                    // rows top to bottom, joined by line feeds (screen_text)
  std::span<const std::uint16_t> wrapped;  // rows the terminal wrapped onto from the row above
  // How far the whole screen has scrolled up: a row's text keeps its place
  // `row + shift` while the screen scrolls under it.
  std::int64_t shift = 0;
  std::uint16_t columns = 0;  // 0: not known, no row is padded
  std::uint16_t rows = 0;     // 0: as many as the text has
};

// Cells [from, to) of one screen row that move by themselves.
struct LiveSpan {
  std::uint16_t row = 0;
  std::uint16_t from = 0;
  std::uint16_t to = 0;
  friend bool operator==(const LiveSpan&, const LiveSpan&) = default;
};

// The cells of a row's text, one character each (screen_text gives every
// cell one character, a wide character's filler a space of its own).
std::vector<std::string_view> cells_of(std::string_view row);

// A line the program wrote: the rows it fills, from `row` on, joined (each
// row but the last padded to the terminal's width, as it was drawn).
struct Line {
  std::string text;
  std::size_t row = 0;   // its first screen row
  std::size_t rows = 1;  // how many rows it fills
};
struct Lines {
  std::vector<Line> lines;
  std::string text;  // the lines joined by line feeds: what the rules read
  std::size_t columns = 0;
  // The line that holds screen row `row` (the last line for a row past them).
  std::size_t line_of_row(std::size_t row) const;
};
Lines lines_of(const Frame& frame);

// What a line says apart from what moves by itself: every word (a run of
// cells that are not blank) that holds a live cell becomes one mark, and
// marks with only blanks between them one mark. Two readings of a question
// under a ticking clock say the same; a word changed anywhere else does
// not.
inline constexpr std::string_view kLiveMark = "\uE000";
std::string masked(const Line& line, std::size_t columns, std::span<const LiveSpan> live);
// The same for one screen row.
std::string masked_row(std::string_view row, std::uint16_t at, std::span<const LiveSpan> live);

}  // namespace attention

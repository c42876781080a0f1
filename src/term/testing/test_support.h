#pragma once

// Helpers shared by the model's tests.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "term/snapshot.h"
#include "term/terminal_model.h"

namespace term::testing {

// The text of buffer lines [first, last], each followed by a line feed.
inline std::string lines_text(TerminalModel& model, int first, int last) {
  model.start_selection(SelectionKind::line, Point{first, 0}, Side::left);
  model.extend_selection(Point{last, 0}, Side::left);
  std::string text = model.selection_text().value_or("");
  model.clear_selection();
  return text;
}

// The text of every row shown, joined by line feeds (runs' text placed at
// their columns).
inline std::string shown_text(TerminalModel& model) {
  snapshot::Snapshot snap;
  model.snapshot(snap);
  std::string out;
  for (std::size_t r = 0; r < snap.rows.size(); ++r) {
    if (r > 0) out.push_back('\n');
    std::size_t col = 0;
    for (const auto& run : snap.rows[r]) {
      while (col < run.col) {
        out.push_back(' ');
        ++col;
      }
      out += run.text;
      col += run.cells;
    }
  }
  return out;
}

// "bold italic underline strike dim fg=RRGGBB bg=RRGGBB" of the cell at
// (row, col); "blank" when no run covers it.
inline std::string look_at(const snapshot::Snapshot& snap, int row, int col) {
  for (const snapshot::Run& run : snap.rows[static_cast<std::size_t>(row)]) {
    if (col < run.col || col >= run.col + run.cells) continue;
    std::string out;
    if (run.bold) out += "bold ";
    if (run.italic) out += "italic ";
    if (run.underline) out += "underline ";
    if (run.strike) out += "strike ";
    if (run.dim) out += "dim ";
    out += fmt::format("fg={:06X}", run.fg);
    if (run.bg) out += fmt::format(" bg={:06X}", *run.bg);
    return out;
  }
  return "blank";
}

inline std::string repeated(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// One row of a table of output cases: output in, screen text, cursor and
// the look of one cell out. Screen text is `screen_text`: a two-cell
// character is followed by the space that stands for its second cell.
struct ScreenCase {
  const char* name;
  std::string input;
  std::string text;
  int row = 0;  // cursor after the input
  int col = 0;
  std::uint16_t cols = 10;
  std::uint16_t rows = 5;
  // The look of the cell at (look_row, look_col), when given.
  const char* look = nullptr;
  int look_row = 0;
  int look_col = 0;
};

enum class Feed : std::uint8_t {
  whole,
  byte_by_byte,  // state carried between calls must give the same screen
};

// Feeds the case's input to a fresh model without scrollback and checks
// what it shows.
inline void expect_screen(const ScreenCase& c, Feed feed = Feed::whole) {
  auto model = TerminalModel::with_scrollback(c.cols, c.rows, 0);
  if (feed == Feed::whole) {
    model.advance(c.input);
  } else {
    for (std::size_t i = 0; i < c.input.size(); ++i) model.advance(std::string_view(c.input).substr(i, 1));
  }
  const char* how = feed == Feed::whole ? "" : " (byte by byte)";
  EXPECT_EQ(model.screen_text(), c.text) << c.name << how;
  snapshot::Snapshot snap;
  model.snapshot(snap);
  const std::string cursor = snap.cursor ? fmt::format("{},{}", snap.cursor->row, snap.cursor->col) : "hidden";
  EXPECT_EQ(cursor, fmt::format("{},{}", c.row, c.col)) << c.name << how;
  if (c.look != nullptr) {
    EXPECT_EQ(look_at(snap, c.look_row, c.look_col), c.look) << c.name << how;
  }
}

// What a model shows: the live screen's text and the cursor. Two models
// that show the same compare equal.
struct Screen {
  std::string text;
  std::optional<snapshot::SnapshotCursor> cursor;
  bool operator==(const Screen&) const = default;
};

inline Screen screen_of(TerminalModel& model) {
  snapshot::Snapshot snap;
  model.snapshot(snap);
  return Screen{model.screen_text(), snap.cursor};
}

inline std::ostream& operator<<(std::ostream& out, const Screen& s) {
  out << "\n" << s.text << "\n-- cursor ";
  if (s.cursor) return out << "row " << s.cursor->row << ", column " << s.cursor->col;
  return out << "hidden";
}

}  // namespace term::testing

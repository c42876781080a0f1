#pragma once

// Helpers shared by the model's tests.

#include <optional>
#include <ostream>
#include <string>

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

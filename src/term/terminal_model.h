#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "term/effects.h"
#include "term/modes.h"
#include "term/notify.h"
#include "term/search.h"
#include "term/selection.h"

namespace term {

class Emulator;

namespace snapshot {
struct Snapshot;
}

// The live screen of one terminal: a grid of cells with colours and
// attributes, scrollback, modes, cursor, selection and find. Output goes in
// through `advance`; what it produces besides the screen change (replies
// for the program, title, clipboard, bell, notifications) comes back as
// `TermEffects`.
//
// Not synchronised: every caller holds the lock of whatever holds the model.
class TerminalModel {
 public:
  // A model of `columns` x `rows` cells (0 counts as 1) keeping up to
  // `scrollback` lines of history on the primary screen.
  static TerminalModel with_scrollback(std::uint16_t columns, std::uint16_t rows, std::size_t scrollback);

  TerminalModel(TerminalModel&&) noexcept;
  TerminalModel& operator=(TerminalModel&&) noexcept;
  ~TerminalModel();

  // Feeds program output.
  TermEffects advance(std::string_view bytes);
  // 0 counts as 1; the same size changes nothing.
  void resize(std::uint16_t columns, std::uint16_t rows);

  // Moves the view `delta` lines into the scrollback (negative: back
  // towards the live screen).
  void scroll(std::int32_t delta);
  void scroll_to_bottom();

  // The selected text, none without a selection or when it would be empty.
  std::optional<std::string> selection_text();

  // Finds `query` literally (ignoring case unless it has an upper-case
  // letter), selects the match and brings it into view. Returns its 1-based
  // index among the counted matches (0 when beyond the count) and the count
  // (at most 999); none without a match. An empty query ends the find.
  std::optional<std::pair<std::size_t, std::size_t>> find(std::string_view query, bool backward);

  // Fills a paintable copy of the shown screen.
  void snapshot(snapshot::Snapshot& into);

  // The live screen's text: rows trimmed at the end, trailing empty rows
  // dropped, joined by line feeds.
  std::string screen_text();

  // The live screen as a frame of what its program draws over time: its
  // text (screen_text), the rows the terminal itself wrapped onto from the
  // row above (the program wrote one line there), and how far the whole
  // screen has scrolled up, so that a row is known again after a scroll
  // moved it (its place stays `row + shift`). The alternate screen counts
  // apart: its rows are never the primary screen's.
  struct Frame {
    std::string text;
    std::vector<std::uint16_t> wrapped;  // rows that go on the row above, top first
    std::int64_t shift = 0;
    std::uint16_t columns = 0;
    std::uint16_t rows = 0;
  };
  Frame screen_frame();

  Modes modes() const;

  // Selection gestures of the canvas, in cells of the shown buffer.
  void start_selection(SelectionKind kind, Point at, Side side);
  void extend_selection(Point to, Side side);
  void clear_selection();
  std::optional<SelectionRange> selection_range() const;

  std::uint16_t columns() const;
  std::uint16_t screen_lines() const;
  std::size_t display_offset() const;
  std::size_t history_size() const;
  // The buffer line shown at a viewport row (row 0 is the top row).
  int line_at_row(int row) const { return row - static_cast<int>(display_offset()); }

 private:
  TerminalModel(std::unique_ptr<Emulator> core, std::shared_ptr<EffectSink> effects);

  std::unique_ptr<Emulator> core_;
  std::optional<search::SearchState> search_;
  notify::NotifyScanner scanner_;
  std::shared_ptr<EffectSink> effects_;
};

}  // namespace term

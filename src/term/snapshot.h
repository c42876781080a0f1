#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "term/modes.h"

namespace term::snapshot {

// A run of neighbouring cells of one row that look alike.
struct Run {
  std::string text;                 // zero-width characters follow their base
  std::optional<std::string> link;  // URI of an explicit hyperlink (OSC 8)
  std::optional<std::uint32_t> bg;  // 0xRRGGBB; none for the default background
  std::uint32_t fg = 0;             // 0xRRGGBB
  std::uint16_t col = 0;            // first column
  std::uint16_t cells = 0;          // width in cells
  bool bold = false;
  bool italic = false;
  bool underline = false;  // any underline style
  bool strike = false;
  bool dim = false;

  bool operator==(const Run&) const = default;
};

// The visible part of the selection, in viewport cells (row 0 is the top
// row shown), both ends included.
struct SelectionSpan {
  std::uint16_t start_row = 0;
  std::uint16_t start_col = 0;
  std::uint16_t end_row = 0;
  std::uint16_t end_col = 0;

  bool operator==(const SelectionSpan&) const = default;
};

enum class CursorShape : std::uint8_t {
  block = 0,
  hollow_block = 1,
  underline = 2,
  beam = 3
};

struct SnapshotCursor {
  std::uint16_t row = 0;
  std::uint16_t col = 0;
  CursorShape shape = CursorShape::block;

  bool operator==(const SnapshotCursor&) const = default;
};

// Everything needed to paint one terminal, as plain data.
struct Snapshot {
  std::vector<std::vector<Run>> rows;  // one list per visible row, top first
  Modes modes;
  std::size_t display_offset = 0;  // lines scrolled back; 0 shows the live screen
  std::optional<SelectionSpan> selection;
  std::optional<SnapshotCursor> cursor;  // none when hidden or out of view
  std::uint16_t columns = 0;
  std::uint16_t lines = 0;
};

}  // namespace term::snapshot

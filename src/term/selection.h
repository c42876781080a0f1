#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace term {

class Screen;

enum class SelectionKind : std::uint8_t {
  simple,
  block,
  word,
  line
};

// Which half of a cell a pointer stands on.
enum class Side : std::uint8_t {
  left,
  right
};

// A cell of the shown buffer: line 0 is the top row of the live screen,
// negative lines are in the scrollback.
struct Point {
  int line = 0;
  int column = 0;

  auto operator<=>(const Point&) const = default;
};

// The cells a selection covers, both ends included. A block selection covers
// the columns between the two ends on every line.
struct SelectionRange {
  Point start;
  Point end;
  bool block = false;

  bool operator==(const SelectionRange&) const = default;
};

// Characters that end a word for word selection.
inline constexpr std::u32string_view kWordSeparators = U",\u2502`|:\"' ()[]{}<>\t";

// A selection as the user made it. Its anchors use absolute line numbers
// (lines above the screen plus the line), so it stays on its text while
// output scrolls.
class Selection {
 public:
  struct Anchor {
    std::int64_t line = 0;
    int column = 0;
    Side side = Side::left;
  };

  Selection(SelectionKind kind, Anchor start) : kind_(kind), start_(start), end_(start) {}

  void extend(Anchor to) { end_ = to; }
  SelectionKind kind() const { return kind_; }

  // The cells covered on the screen's shown buffer; none when the
  // selection covers no cell or its lines are gone.
  std::optional<SelectionRange> resolve(const Screen& screen) const;

 private:
  SelectionKind kind_;
  Anchor start_;
  Anchor end_;
};

// The text of the selected cells, none when it would be empty.
std::optional<std::string> selection_text(const Screen& screen, const SelectionRange& range, SelectionKind kind);

}  // namespace term

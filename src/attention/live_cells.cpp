/*
 * Compares a frame cell by cell with the one before and keeps the times of each cell's last two
 * unprovoked changes. see() files rows under their place, row plus shift, so a cell's history
 * follows its place when the shift changes. live() only reads those times and joins neighbouring
 * live cells into spans.
 */
#include "attention/live_cells.h"

#include <algorithm>

#include "attention/lines.h"
#include "platform/text/utf8.h"

namespace attention {

namespace {

bool blank(char32_t c) { return c == U' ' || c == 0 || c == 0xA0; }

std::vector<char32_t> chars_of(std::string_view row) {
  std::vector<char32_t> out;
  out.reserve(row.size());
  for (std::size_t at = 0; at < row.size();) {
    const auto d = ::text::decode(row, at);
    out.push_back(d.code_point);
    at += std::min(d.length, row.size() - at);
  }
  return out;
}

}  // namespace

void LiveCells::see(std::uint64_t now, const Frame& frame, bool provoked) {
  const std::vector<std::string_view> texts = lines(frame.text);
  const std::size_t count = std::max<std::size_t>(frame.rows, texts.size());
  std::deque<Row> next;
  for (std::size_t r = 0; r < count; ++r) {
    const std::int64_t place = frame.shift + static_cast<std::int64_t>(r);
    const std::vector<char32_t> shown = r < texts.size() ? chars_of(texts[r]) : std::vector<char32_t>{};
    const bool known = place >= first_ && place < first_ + static_cast<std::int64_t>(rows_.size());
    // Each place is taken at most once and rows_ is replaced at the end, so moving is fine. Places
    // outside the new frame lose their history.
    Row row = known ? std::move(rows_[static_cast<std::size_t>(place - first_)]) : Row{};
    // The wider of the two, so cells past a shortened text count as turned to spaces.
    const std::size_t width = std::max(row.size(), shown.size());
    row.resize(width);
    for (std::size_t c = 0; c < width; ++c) {
      Cell& cell = row[c];
      const char32_t now_shown = c < shown.size() ? shown[c] : U' ';
      if (now_shown == cell.shown) continue;
      // From one thing to another by itself: a change that counts. Drawn
      // where nothing was, or in answer to a key, it does not.
      if (known && !provoked && !blank(cell.shown)) {
        cell.before = cell.last;
        cell.last = now;
      }
      cell.shown = now_shown;
    }
    next.push_back(std::move(row));
  }
  rows_ = std::move(next);
  first_ = frame.shift;
}

void LiveCells::forget() {
  rows_.clear();
  first_ = 0;
}

std::vector<LiveSpan> LiveCells::live(std::uint64_t now) const {
  std::vector<LiveSpan> out;
  for (std::size_t r = 0; r < rows_.size(); ++r) {
    const Row& row = rows_[r];
    for (std::size_t c = 0; c < row.size(); ++c) {
      const Cell& cell = row[c];
      // before stays 0 until a second counted change. Changes at 1000 and 3000 are 2000 ms apart,
      // so the cell is live through 13000 and not at 13001. The now < cell.last test keeps the
      // unsigned subtraction from wrapping.
      const bool moves = cell.before > 0 && cell.last - cell.before <= kLivePairMs &&
                         (now < cell.last || now - cell.last <= kLiveHoldMs);
      if (!moves) continue;
      if (!out.empty() && out.back().row == r && out.back().to == c) {
        ++out.back().to;
      } else {
        out.push_back(LiveSpan{static_cast<std::uint16_t>(r), static_cast<std::uint16_t>(c),
                               static_cast<std::uint16_t>(c + 1)});
      }
    }
  }
  return out;
}

}  // namespace attention

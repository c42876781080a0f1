#include "attention/frame.h"

#include <algorithm>

#include "attention/lines.h"
#include "platform/text/utf8.h"

namespace attention {

namespace {

bool blank_cell(std::string_view cell) { return cell.empty() || cell == " " || cell == "\u00A0"; }

// Whether cell `col` of screen row `row` moves by itself.
bool live_at(std::span<const LiveSpan> live, std::size_t row, std::size_t col) {
  return std::ranges::any_of(live, [&](const LiveSpan& s) { return s.row == row && col >= s.from && col < s.to; });
}

// The cells' text with each word that holds a live cell one mark, and marks
// with only blanks between them one.
template <typename IsLive>
std::string masked_cells(const std::vector<std::string_view>& cells, IsLive&& is_live) {
  std::string out;
  bool marked_last = false;  // the last word written was a mark
  std::size_t blanks_at = 0;  // where the blanks after the last word start in `out`
  for (std::size_t i = 0; i < cells.size();) {
    if (blank_cell(cells[i])) {
      out += cells[i].empty() ? std::string_view(" ") : cells[i];
      ++i;
      continue;
    }
    std::size_t end = i;
    bool live = false;
    for (; end < cells.size() && !blank_cell(cells[end]); ++end) {
      if (!live) live = is_live(end);
    }
    if (live) {
      if (marked_last) {
        out.resize(blanks_at);  // one mark for both, the blanks between them gone
      } else {
        out += kLiveMark;
      }
      marked_last = true;
    } else {
      for (std::size_t k = i; k < end; ++k) out += cells[k];
      marked_last = false;
    }
    blanks_at = out.size();
    i = end;
  }
  return out;
}

}  // namespace

std::vector<std::string_view> cells_of(std::string_view row) {
  std::vector<std::string_view> cells;
  cells.reserve(row.size());
  for (std::size_t at = 0; at < row.size();) {
    const std::size_t n = std::min(::text::decode(row, at).length, row.size() - at);
    cells.push_back(row.substr(at, n));
    at += n;
  }
  return cells;
}

std::size_t Lines::line_of_row(std::size_t row) const {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (row < lines[i].row + lines[i].rows) return i;
  }
  return lines.empty() ? 0 : lines.size() - 1;
}

Lines lines_of(const Frame& frame) {
  Lines out;
  out.columns = frame.columns;
  const std::vector<std::string_view> rows = lines(frame.text);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const bool goes_on = !out.lines.empty() && frame.columns > 0 &&
                         std::ranges::find(frame.wrapped, static_cast<std::uint16_t>(r)) != frame.wrapped.end();
    if (goes_on) {
      // The row above was cut at the terminal's width: its trimmed blanks
      // were drawn, and the line goes on here.
      Line& line = out.lines.back();
      const std::size_t drawn = char_count(line.text) - (line.rows - 1) * frame.columns;
      if (drawn < frame.columns) line.text.append(frame.columns - drawn, ' ');
      line.text += rows[r];
      ++line.rows;
      continue;
    }
    out.lines.push_back(Line{std::string(rows[r]), r, 1});
  }
  for (std::size_t i = 0; i < out.lines.size(); ++i) {
    if (i > 0) out.text += '\n';
    out.text += out.lines[i].text;
  }
  return out;
}

std::string masked(const Line& line, std::size_t columns, std::span<const LiveSpan> live) {
  const std::vector<std::string_view> cells = cells_of(line.text);
  if (live.empty()) return line.text;
  return masked_cells(cells, [&](std::size_t k) {
    const std::size_t row = line.row + (columns > 0 ? k / columns : 0);
    const std::size_t col = columns > 0 ? k % columns : k;
    return live_at(live, row, col);
  });
}

std::string masked_row(std::string_view row, std::uint16_t at, std::span<const LiveSpan> live) {
  const std::vector<std::string_view> cells = cells_of(row);
  return masked_cells(cells, [&](std::size_t k) { return live_at(live, at, k); });
}

}  // namespace attention

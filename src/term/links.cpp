/*
 * Finds the address under a cell, first from the hyperlink stored with the cell's run and
 * otherwise from the visible text. For the text search the snapshot is laid out as a grid with one
 * character per column, and the stretch of address characters around the cell is followed both
 * ways, across row ends. The stretch is joined into one string, in which the nearest scheme at or
 * before the cell starts the address. Trailing punctuation is then cut, and the cell must still
 * lie within what is left.
 */
#include "term/links.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "term/utf8.h"

namespace term::links {
namespace {

// Bounds the walk in each direction, counted in cells.
constexpr int kMaxSteps = 4096;
constexpr std::size_t kMaxText = 4095;

// Accepts ASCII only, so text offsets in link_at equal cell counts. The range test comes before
// the cast, which could otherwise turn a larger character into a listed one.
bool is_address_char(char32_t ch) {
  if ((ch >= U'a' && ch <= U'z') || (ch >= U'A' && ch <= U'Z') || (ch >= U'0' && ch <= U'9')) return true;
  return ch < 0x80 && std::string_view("-._~:/?#[]@!$&'()*+,;=%").find(static_cast<char>(ch)) != std::string_view::npos;
}

// The characters of every visible row, laid out by column.
std::vector<std::u32string> character_grid(const snapshot::Snapshot& snapshot) {
  const std::size_t columns = snapshot.columns;
  std::vector<std::u32string> grid(snapshot.rows.size(), std::u32string(columns, U' '));
  for (std::size_t r = 0; r < snapshot.rows.size(); ++r) {
    for (const snapshot::Run& run : snapshot.rows[r]) {
      const std::u32string chars = utf8::decode(run.text);
      // Fewer characters than cells means a run of wide characters: two characters over four cells
      // go to columns 0 and 2, and the columns between keep their space.
      const std::size_t step = chars.size() < run.cells ? 2 : 1;
      std::size_t col = run.col;
      for (char32_t ch : chars) {
        if (col >= columns) break;
        grid[r][col] = ch;
        col += step;
      }
    }
  }
  return grid;
}

// Tells whether the last character is punctuation around the address rather than part of it. A
// closing bracket goes only when it has no partner: "Foo_(bar)" keeps its bracket, "x)" loses it.
bool trims(std::string_view s) {
  if (s.empty()) return false;
  const char last = s.back();
  if (std::string_view(",.!\"':;?").find(last) != std::string_view::npos) return true;
  if (last == ')') return std::count(s.begin(), s.end(), ')') > std::count(s.begin(), s.end(), '(');
  if (last == ']') return std::count(s.begin(), s.end(), ']') > std::count(s.begin(), s.end(), '[');
  return false;
}

}  // namespace

std::optional<std::string> link_at(const snapshot::Snapshot& snapshot, std::uint16_t row, std::uint16_t col) {
  if (row >= snapshot.rows.size()) return std::nullopt;
  for (const snapshot::Run& run : snapshot.rows[row]) {
    if (run.col <= col && col < run.col + run.cells) {
      if (run.link) return *run.link;
      // The run under the cell has no hyperlink, so the text decides.
      break;
    }
  }

  const auto grid = character_grid(snapshot);
  const int columns = snapshot.columns;
  const int rows = static_cast<int>(grid.size());
  if (col >= columns) return std::nullopt;
  auto at = [&](int r, int c) { return grid[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]; };
  if (!is_address_char(at(row, col))) return std::nullopt;

  int start_row = row, start_col = col;
  for (int steps = 0; steps < kMaxSteps; ++steps) {
    if (start_col > 0) {
      if (!is_address_char(at(start_row, start_col - 1))) break;
      --start_col;
    } else {
      // At column 0 the walk goes on from the last column of the row above. The grid does not
      // record whether a row was wrapped, so two full rows that touch are joined.
      if (start_row == 0 || !is_address_char(at(start_row - 1, columns - 1))) break;
      --start_row;
      start_col = columns - 1;
    }
  }
  int end_row = row, end_col = col;
  for (int steps = 0; steps < kMaxSteps; ++steps) {
    if (end_col + 1 < columns) {
      if (!is_address_char(at(end_row, end_col + 1))) break;
      ++end_col;
    } else {
      if (end_row + 1 >= rows || !is_address_char(at(end_row + 1, 0))) break;
      ++end_row;
      end_col = 0;
    }
  }

  std::string text;
  std::optional<std::size_t> position;
  for (int r = start_row, c = start_col; text.size() <= kMaxText;) {
    if (r == row && c == col) position = text.size();
    utf8::append(text, at(r, c));
    if (r == end_row && c == end_col) break;
    if (++c == columns) {
      c = 0;
      ++r;
    }
  }
  // The size limit can end the loop before it reaches the cell.
  if (!position) return std::nullopt;

  std::optional<std::size_t> scheme;
  // Later matches overwrite earlier ones, which leaves the last scheme that starts at or before
  // the cell.
  for (std::size_t i = 0; i <= *position && i < text.size(); ++i) {
    const std::string_view rest = std::string_view(text).substr(i);
    if (rest.starts_with("https://") || rest.starts_with("http://")) scheme = i;
  }
  if (!scheme) return std::nullopt;

  std::string candidate = text.substr(*scheme);
  while (trims(candidate)) candidate.pop_back();
  const std::size_t sep = candidate.find("://");
  if (sep == std::string::npos || sep + 3 >= candidate.size()) return std::nullopt;
  if (*position - *scheme >= candidate.size()) return std::nullopt;
  return candidate;
}

}  // namespace term::links

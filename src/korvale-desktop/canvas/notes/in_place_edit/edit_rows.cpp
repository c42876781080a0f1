#include "korvale-desktop/canvas/notes/in_place_edit/edit_rows.h"

#include <algorithm>
#include <cmath>

#include "platform/text/utf8.h"
#include "ui_kit/text_area.h"
#include "ui_kit/unicode.h"

namespace korvale_desktop::canvas::edit {

namespace ta = ui_kit::text_area;

std::size_t row_offset(std::string_view row, std::size_t len, bool end_ok, std::size_t column) {
  len = std::min(len, row.size());
  if (len == 0) return 0;
  std::size_t candidate = len;
  std::size_t width = 0;
  for (std::size_t s = 0; s < len;) {
    const auto lead = static_cast<unsigned char>(row[s]);
    if (lead == '\t') {
      if (width + 4 > column) {
        candidate = column - width <= 1 ? s : s + 1;
        break;
      }
      width += 4;
      s += 1;
      continue;
    }
    const std::size_t k = std::min(::text::decode(row, s).length, len - s);
    if (width + k > column) {
      candidate = s;
      break;
    }
    width += k;
    s += k;
  }
  if (end_ok || candidate < len) return candidate;
  // Back onto the last character before len.
  return ::text::char_start_before(row, len);
}

using file_nodes::NoteRow;

float text_scale(std::optional<model::node::NoteTextSize> size) {
  using S = model::node::NoteTextSize;
  switch (size.value_or(S::Medium)) {
    case S::Small:
      return 11.0F / 12.5F;
    case S::Medium:
      return 1.0F;
    case S::Large:
      return 15.0F / 12.5F;
    case S::XLarge:
      return 18.0F / 12.5F;
  }
  return 1.0F;
}

long raw_rows(float height, const TextBox& box, float scale) {
  const float rows = std::floor((height - box.chrome) / (kRowHeight * scale));
  if (!std::isfinite(rows) || rows < 0) return 0;
  return static_cast<long>(rows);
}

std::uint32_t visible_rows(float height, const TextBox& box, float scale) {
  return static_cast<std::uint32_t>(std::max(1L, raw_rows(height, box, scale)));
}

long page_size(long raw) { return raw < 3 ? 1 : raw - 1; }

std::string expand_tabs(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '\t') {
      out.append(kTabColumns, ' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::size_t cells_to(std::string_view row, std::size_t bytes) {
  bytes = std::min(bytes, row.size());
  std::size_t cells = 0;
  for (std::size_t i = 0; i < bytes; i = ta::next_boundary(row, i)) cells += row[i] == '\t' ? kTabColumns : 1;
  return cells;
}

std::size_t closest_index(std::string_view expanded, float x, float cell) {
  if (!(x > 0) || !(cell > 0)) return 0;
  float at = 0;
  for (std::size_t i = 0; i < expanded.size(); i = ta::next_boundary(expanded, i)) {
    if (x < at + cell / 2) return i;
    at += cell;
  }
  return expanded.size();
}

std::size_t unexpand(std::string_view row, std::size_t expanded_index) {
  return row_offset(row, row.size(), true, expanded_index);
}

std::vector<NoteRow> wrap_rows(std::string_view text, float width, float cell) {
  std::vector<NoteRow> rows;
  std::size_t line_start = 0;
  while (true) {
    const std::size_t nl = text.find('\n', line_start);
    const std::size_t line_end = nl == std::string_view::npos ? text.size() : nl;
    std::size_t row_start = line_start;
    std::optional<std::size_t> last_break;
    std::size_t cells = 0;  // from row_start to i
    for (std::size_t i = line_start; i < line_end;) {
      const std::size_t w = text[i] == '\t' ? kTabColumns : 1;
      // A row keeps at least one character, so every row makes progress.
      if (i > row_start && static_cast<float>(cells + w) * cell > width) {
        const std::size_t end = last_break && *last_break > row_start ? *last_break : i;
        rows.push_back({row_start, end, false});
        row_start = end;
        last_break.reset();
        cells = cells_to(text.substr(row_start, i - row_start), i - row_start);
        continue;
      }
      cells += w;
      const std::size_t next = ta::next_boundary(text, i);
      const bool space = text[i] == ' ' || text[i] == '\t';
      if (space && (next >= line_end || (text[next] != ' ' && text[next] != '\t'))) last_break = next;
      i = next;
    }
    rows.push_back({row_start, line_end, true});
    if (nl == std::string_view::npos) break;
    line_start = nl + 1;
  }
  return rows;
}

std::size_t row_of(const std::vector<NoteRow>& rows, std::uint64_t caret) {
  if (rows.empty()) return 0;
  const auto it = std::upper_bound(rows.begin(), rows.end(), caret,
                                   [](std::uint64_t c, const NoteRow& r) { return c < r.start; });
  return it == rows.begin() ? 0 : static_cast<std::size_t>(it - rows.begin() - 1);
}

std::uint64_t row_move(std::string_view text, const std::vector<NoteRow>& rows, std::uint64_t caret, long by,
                       float goal_x, float cell) {
  const long target = static_cast<long>(row_of(rows, caret)) + by;
  if (target < 0) return 0;
  if (static_cast<std::size_t>(target) >= rows.size()) return text.size();
  const NoteRow& to = rows[static_cast<std::size_t>(target)];
  const std::string_view row = text.substr(to.start, to.end - to.start);
  std::size_t o = unexpand(row, closest_index(expand_tabs(row), goal_x, cell));
  if (o >= row.size() && !to.ends_line && !row.empty()) o = ui_kit::unicode::floor(row, row.size() - 1);
  return ui_kit::unicode::floor(text, to.start + o);
}

float caret_x(std::string_view text, const std::vector<NoteRow>& rows, std::uint64_t caret, float cell) {
  if (rows.empty()) return 0;
  const NoteRow& from = rows[row_of(rows, caret)];
  return static_cast<float>(cells_to(text.substr(from.start), caret - from.start)) * cell;
}

std::uint32_t keep_in_view(std::uint32_t scroll, std::size_t row, std::uint32_t visible) {
  if (row < scroll) return static_cast<std::uint32_t>(row);
  if (row >= static_cast<std::size_t>(scroll) + visible) return static_cast<std::uint32_t>(row - visible + 1);
  return scroll;
}

}  // namespace korvale_desktop::canvas::edit

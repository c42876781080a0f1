// Any bytes as the text of a note edited in place (as a note file or the
// clipboard hands them over): wrapped at a width taken from the first
// byte, the rows cover the text in order without a gap, every row but a
// line's last holds a character, each offset found for a row or an x
// position lies inside its row on a character boundary.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "korvale-desktop/canvas/notes/in_place_edit/edit_rows.h"
#include "ui_kit/text_area.h"
#include "ui_kit/unicode.h"

namespace edit = korvale_desktop::canvas::edit;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const float width = static_cast<float>(data[0] % 64);
  const std::string text = ui_kit::text_area::normalize(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  const auto rows = edit::wrap_rows(text, width, 1);
  if (rows.empty() || rows.front().start != 0 || rows.back().end != text.size() || !rows.back().ends_line) std::abort();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& r = rows[i];
    if (r.start > r.end || r.end > text.size()) std::abort();
    if (!r.ends_line && r.start == r.end) std::abort();
    if (r.ends_line && r.end < text.size() && text[r.end] != '\n') std::abort();
    if (i + 1 < rows.size() && rows[i + 1].start != (r.ends_line ? r.end + 1 : r.end)) std::abort();
    if (edit::row_of(rows, r.start) != i) std::abort();
    const std::string_view row = std::string_view(text).substr(r.start, r.end - r.start);
    const std::string expanded = edit::expand_tabs(row);
    for (float x : {-1.0F, 0.4F, 3.6F, width, 1e9F}) {
      const std::size_t index = edit::closest_index(expanded, x, 1);
      if (index > expanded.size()) std::abort();
      const std::size_t offset = edit::unexpand(row, index);
      if (offset > row.size() || ui_kit::unicode::floor(row, offset) != offset) std::abort();
    }
  }
  return 0;
}

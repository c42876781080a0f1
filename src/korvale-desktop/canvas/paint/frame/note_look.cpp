/*
 * Resolves how a note looks and moves its reading position when the wheel turns. Each part of a
 * look falls back in steps, from the node's own style to the user's defaults, and then to none or
 * Medium text. The scroll step works on a NoteRead the caller owns and trusts the row counts
 * stored in it, so a paint has to fill them before the wheel can move anything.
 */
#include "korvale-desktop/canvas/paint/frame/note_look.h"

#include <algorithm>
#include <cmath>

#include "korvale-desktop/canvas/file_nodes/wheel_rows.h"
#include "korvale-desktop/canvas/paint/frame/text.h"
#include "ui_tokens/color.h"

namespace korvale_desktop::canvas::node_views {

float note_font_size(model::node::NoteTextSize size) {
  switch (size) {
    case model::node::NoteTextSize::Small:
      return 11;
    case model::node::NoteTextSize::Medium:
      return 12.5f;
    case model::node::NoteTextSize::Large:
      return 15;
    case model::node::NoteTextSize::XLarge:
      return 18;
  }
  return 12.5f;
}

float note_row_height(const NoteLook& look, float zoom) {
  // The floor of 8 applies after the zoom: Medium at zoom 0.5 would be 6.25, becomes 8, and gives
  // a row of 11 (11.2 rounded), or 12 in mono.
  const float f = std::max(note_font_size(look.text_size) * zoom, 8.0f);
  return paint::nearest(f * (look.mono ? 1.45f : 1.4f));
}

bool scroll_read(NoteRead& read, float dy, float row_height) {
  const size_t most = read.total > read.visible ? read.total - read.visible : 0;
  // The negated comparison turns away a NaN row height as well as zero and negative ones.
  if (most == 0 || !(row_height > 0) || !std::isfinite(dy)) return false;
  // A note that follows its end is at its last row, whatever it stored.
  if (read.at_end) read.offset = most;
  const size_t at = std::min(read.offset, most);
  // Against its start or its end nothing is gathered for the way back.
  if (dy == 0 || (dy > 0 && at == 0) || (dy < 0 && at == most)) {
    read.remainder = 0;
    return true;
  }
  const long rows = file_nodes::wheel_rows(read.remainder, dy, row_height);
  // Summed as signed doubles because the offset is unsigned: 5 rows up from row 2 gives -3, which
  // clamps to 0, where a size_t would wrap round to a huge row.
  const double moved = static_cast<double>(at) + static_cast<double>(rows);
  read.offset = static_cast<size_t>(std::clamp(moved, 0.0, static_cast<double>(most)));
  if (moved < 0 || moved > static_cast<double>(most)) read.remainder = 0;
  read.at_end = read.offset == most;
  return true;
}

}  // namespace korvale_desktop::canvas::node_views

namespace korvale_desktop::canvas::note_look {

namespace {

std::optional<uint32_t> colour(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return ui_tokens::parse_hex(*text);
}

}  // namespace

node_views::NoteLook of(const model::StoredNode& node, const NoteDefaults& defaults) {
  node_views::NoteLook look;
  look.tint = colour(node.custom_color);
  // A node colour that does not parse is none by now, so it falls through to the default just as
  // an absent one does.
  if (!look.tint) look.tint = colour(defaults.background);
  look.text_color = colour(node.note_style.text_color);
  if (!look.text_color) look.text_color = colour(defaults.text_color);
  look.mono = node.note_style.mono.value_or(defaults.mono);
  look.text_size = node.note_style.text_size.value_or(defaults.text_size.value_or(model::node::NoteTextSize::Medium));
  return look;
}

}  // namespace korvale_desktop::canvas::note_look

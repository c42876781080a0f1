// The text scale, the rows shown and the wrapping of a note edited in place.
#include <algorithm>

#include "app_core/canvas/terminal_grid.h"
#include "korvale-desktop/canvas/notes/notes.h"
#include "korvale-desktop/canvas/notes/edit_rows.h"

namespace korvale_desktop::canvas {

using model::NodeKind;

float Notes::edit_scale(NodeId id) const {
  const model::StoredNode* node = document().find_node(id);
  if (node == nullptr || node->kind != NodeKind::MarkdownNote) return 1.0F;
  return edit::text_scale(node->note_style.text_size);
}

std::uint32_t Notes::visible_rows(NodeId id) const {
  const model::StoredNode* node = document().find_node(id);
  if (node == nullptr) return 1;
  if (node->kind == NodeKind::MarkdownNote) return edit::visible_rows(node->height, edit::kNoteBox, edit_scale(id));
  if (node->kind == NodeKind::ProjectFile) return edit::visible_rows(node->height, edit::kFileBox, 1.0F);
  return 1;
}

float Notes::mono_cell() const {
  // The terminal cell is measured at the terminal font's size; the editors
  // draw the same font at 12.
  return deps_.cell_width * edit::kBaseFont / app_core::terminal_grid::kFontSize;
}

void Notes::wrap_note(NodeId id, float cell) {
  auto it = views_.note_edits.find(id);
  const model::StoredNode* node = document().find_node(id);
  if (it == views_.note_edits.end() || node == nullptr || node->kind != NodeKind::MarkdownNote) return;
  file_nodes::NoteEdit& note = it->second;
  const auto& area = note.edit.area;
  const float scale = edit_scale(id);
  const float width = (node->width - edit::kNoteWrapInset) / scale;
  const std::uint32_t visible = visible_rows(id);
  const std::pair<std::uint64_t, float> key{area.revision, width};
  if (note.wrapped_for != key || note.rows.empty()) {
    const bool showed_end = note.scroll + visible >= note.rows.size();
    note.rows = edit::wrap_rows(area.text, width, cell);
    note.wrapped_for = key;
    if (showed_end && !note.reveal) {
      note.scroll = note.rows.size() > visible ? static_cast<std::uint32_t>(note.rows.size() - visible) : 0;
    }
  }
  if (note.reveal) {
    note.reveal = false;
    note.scroll = edit::keep_in_view(note.scroll, edit::row_of(note.rows, area.cursor), visible);
  }
  const std::uint32_t last = note.rows.size() > visible ? static_cast<std::uint32_t>(note.rows.size() - visible) : 0;
  note.scroll = std::min(note.scroll, last);
}

}  // namespace korvale_desktop::canvas

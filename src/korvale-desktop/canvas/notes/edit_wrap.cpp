// The text scale, the rows shown and the wrapping of a note or project file
// edited in place.
#include <algorithm>

#include "app_core/canvas/terminal_grid.h"
#include "korvale-desktop/canvas/files/files.h"
#include "korvale-desktop/canvas/notes/in_place_edit/edit_rows.h"
#include "korvale-desktop/canvas/notes/notes.h"

namespace korvale_desktop::canvas {

using model::NodeKind;

// A missing node or any kind other than a markdown note gets 1, so project file text stays at the
// base size.
float Notes::edit_scale(NodeId id) const {
  const model::StoredNode* node = document().find_node(id);
  if (node == nullptr || node->kind != NodeKind::MarkdownNote) return 1.0F;
  return edit::text_scale(node->note_style.text_size);
}

// Rows that fit the node's height at its text scale. A missing node, or one that is neither note
// nor project file, counts as one row.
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
  // Dividing by the scale turns the node's width into base-size units, to match a cell measured at
  // the base size. At scale 1 a note 82 wide leaves 60, which is ten cells of 6.
  const float width = (node->width - edit::kNoteWrapInset) / scale;
  const std::uint32_t visible = visible_rows(id);
  // The key decides whether the rows are stale: a new revision or width wraps again. The text
  // scale has no entry of its own because it acts through the width.
  const std::pair<std::uint64_t, float> key{area.revision, width};
  if (note.wrapped_for != key || note.rows.empty()) {
    // Must be read before the rows are replaced. A note scrolled to its end stays there as text is
    // added, unless a caret reveal is pending. With no rows yet this is true as well.
    const bool showed_end = note.scroll + visible >= note.rows.size();
    note.rows = edit::wrap_rows(area.text, width, cell);
    note.wrapped_for = key;
    if (showed_end && !note.reveal) {
      note.scroll = note.rows.size() > visible ? static_cast<std::uint32_t>(note.rows.size() - visible) : 0;
    }
  }
  // Comes after the wrap because the caret's row is looked up in the new rows. The request is
  // cleared here, so the next wrap leaves the scroll where the user put it.
  if (note.reveal) {
    note.reveal = false;
    note.scroll = edit::keep_in_view(note.scroll, edit::row_of(note.rows, area.cursor), visible);
  }
  // Runs on every call, since the height can change without a new wrap. With 41 rows and 17
  // visible, a scroll of 500 becomes 24.
  const std::uint32_t last = note.rows.size() > visible ? static_cast<std::uint32_t>(note.rows.size() - visible) : 0;
  note.scroll = std::min(note.scroll, last);
}

// Until the first wrap the scroll counts lines, afterwards it counts rows. If each line takes
// three rows, a scroll of 4 becomes 12.
void Notes::wrap_file(NodeId id, float cell) {
  const model::StoredNode* node = document().find_node(id);
  auto it = file_state().files.find(id);
  if (node == nullptr || node->kind != NodeKind::ProjectFile || it == file_state().files.end() || !it->second.edit) {
    return;
  }
  file_nodes::FileState& fs = it->second;
  const auto& area = fs.edit->area;
  const float width = node->width - edit::kFileWrapInset;
  const std::pair<std::uint64_t, float> key{area.revision, width};
  if (fs.wrapped_for != key || fs.rows.empty()) {
    // The text on top stays there: the first row shown, or before any rows
    // the first line shown.
    const std::uint64_t top = fs.rows.empty()
                                  ? area.line_range(std::min<std::size_t>(fs.scroll, area.line_count() - 1)).first
                                  : fs.rows[std::min<std::size_t>(fs.scroll, fs.rows.size() - 1)].start;
    fs.rows = edit::wrap_rows(area.text, width, cell);
    fs.wrapped_for = key;
    // The offset comes from the old text, so it is capped in case the edit made the text shorter.
    fs.scroll = static_cast<std::uint32_t>(edit::row_of(fs.rows, std::min<std::uint64_t>(top, area.text.size())));
  }
  const std::uint32_t visible = visible_rows(id);
  const std::uint32_t last = fs.rows.size() > visible ? static_cast<std::uint32_t>(fs.rows.size() - visible) : 0;
  fs.scroll = std::min(fs.scroll, last);
}

// Wraps first so that the caret is looked up in rows that match the text.
void Notes::reveal_file_caret(NodeId id) {
  wrap_file(id, mono_cell());
  auto it = file_state().files.find(id);
  if (it == file_state().files.end() || !it->second.edit || it->second.rows.empty()) return;
  file_nodes::FileState& fs = it->second;
  fs.scroll = edit::keep_in_view(fs.scroll, edit::row_of(fs.rows, fs.edit->area.cursor), visible_rows(id));
}

// Null means there are no rows for the present text. The pointer leads into the edit's own state,
// so a later wrap changes what it shows.
const std::vector<file_nodes::NoteRow>* Notes::current_rows(NodeId id) const {
  if (auto it = views_.note_edits.find(id); it != views_.note_edits.end()) {
    const file_nodes::NoteEdit& ne = it->second;
    // Compares the revision but not the width, so rows from before a resize still count as
    // current.
    const bool current = ne.wrapped_for && ne.wrapped_for->first == ne.edit.area.revision && !ne.rows.empty();
    return current ? &ne.rows : nullptr;
  }
  if (auto it = file_state().files.find(id); it != file_state().files.end() && it->second.edit) {
    const file_nodes::FileState& fs = it->second;
    const bool current = fs.wrapped_for && fs.wrapped_for->first == fs.edit->area.revision && !fs.rows.empty();
    return current ? &fs.rows : nullptr;
  }
  return nullptr;
}

}  // namespace korvale_desktop::canvas

// The reading positions of notes, the wheel that moves them, and the note
// and file part of each node's paint frame.
#include <algorithm>
#include <cmath>
#include <variant>

#include "app_core/canvas/canvas_hit.h"
#include "korvale-desktop/canvas/file_nodes/wheel_rows.h"
#include "korvale-desktop/canvas/files/files.h"
#include "korvale-desktop/canvas/notes/in_place_edit/edit_rows.h"
#include "korvale-desktop/canvas/notes/notes.h"
#include "korvale-desktop/canvas/paint/frame/frame.h"
#include "korvale-desktop/canvas/paint/frame_build/frame_build.h"

namespace korvale_desktop::canvas {

namespace hit = app_core::canvas::hit;

namespace {

// How notes look unless they have a style of their own, as the view was told.
note_look::NoteDefaults note_defaults(const NotesDeps& deps) {
  return deps.note_defaults ? deps.note_defaults() : note_look::NoteDefaults{};
}

}  // namespace

std::shared_ptr<node_views::NoteRead> Notes::note_read(NodeId id) {
  auto& cell = views_.note_reads[id];
  if (!cell) {
    cell = std::make_shared<node_views::NoteRead>();
    // Read from a line of its own when the canvas was last open: it opens
    // there again, once its text is painted.
    const model::StoredNode* node = document().find_node(id);
    if (node != nullptr && node->note_top_line) {
      cell->top_line = *node->note_top_line;
      cell->at_end = false;
    }
  }
  return cell;
}

void Notes::store_reads() {
  if (read_only()) return;
  for (const auto& [id, read] : views_.note_reads) {
    // A line still to be placed, or a text never painted, says nothing yet
    // of where the note is read from.
    if (!read || read->top_line || read->total == 0) continue;
    const model::StoredNode* node = document().find_node(id);
    if (node == nullptr || node->kind != model::NodeKind::MarkdownNote) continue;
    const std::optional<std::uint32_t> top =
        read->at_end ? std::nullopt : std::optional(static_cast<std::uint32_t>(read->first));
    if (node->note_top_line != top) (void)deps_.dispatch(app_core::command::SetNoteTop{id, top});
  }
}

bool Notes::scroll_note_read(app_core::Point at, float dy) {
  const model::WorkspaceDocument& doc = deps_.session.core.document();
  const hit::Hit h = hit::hit_test(doc, deps_.controller.camera, std::nullopt, at.x, at.y);
  const auto* n = std::get_if<hit::Node>(&h);
  if (n == nullptr || !std::holds_alternative<hit::part::Body>(n->part)) return false;
  const model::StoredNode* node = doc.find_node(n->id);
  if (node == nullptr || node->kind != model::NodeKind::MarkdownNote || views_.in_place_edit == node->id) {
    return false;
  }
  const float zoom = deps_.controller.camera.zoom;
  // Too far out for its text to show, the note has nothing to scroll.
  const std::uint8_t detail = paint::level_of_detail(zoom);
  if (detail == 0) return false;
  node_views::NoteRead& read = *note_read(node->id);
  // Reduced, a note that follows its end shows its first lines: the wheel
  // goes on from there.
  if (detail < 2 && read.at_end) {
    read.offset = 0;
    read.at_end = false;
    read.remainder = 0;
  }
  const node_views::NoteLook look = note_look::of(*node, note_defaults(deps_));
  return node_views::scroll_read(read, dy, node_views::note_row_height(look, zoom));
}

bool Notes::scroll_note_edit(app_core::Point at, float dy) {
  const auto edited = views_.in_place_edit;
  if (!edited) return false;
  const model::WorkspaceDocument& doc = deps_.session.core.document();
  const auto& camera = deps_.controller.camera;
  const hit::Hit h = hit::hit_test(doc, camera, std::nullopt, at.x, at.y);
  const auto* n = std::get_if<hit::Node>(&h);
  if (n == nullptr || n->id != *edited || !std::holds_alternative<hit::part::Body>(n->part)) return false;
  const model::StoredNode* node = doc.find_node(n->id);
  auto edit = views_.note_edits.find(n->id);
  if (node == nullptr || node->kind != model::NodeKind::MarkdownNote || edit == views_.note_edits.end()) return false;
  file_nodes::NoteEdit& note = edit->second;
  wrap_note(node->id, mono_cell());
  const float scale = edit_scale(node->id);
  const float row = edit::kRowHeight * scale;
  const long visible = std::max(0L, edit::raw_rows(node->height, edit::kNoteBox, scale));
  const long last = std::max(0L, static_cast<long>(note.rows.size()) - visible);
  const long moved = static_cast<long>(note.scroll) + file_nodes::wheel_rows(note.wheel_rest, dy, camera.zoom * row);
  if (moved < 0 || moved > last) note.wheel_rest = 0;
  note.scroll = static_cast<std::uint32_t>(std::clamp(moved, 0L, last));
  redraw();
  return true;
}

void Notes::file_frame(const model::StoredNode& node, node_views::NodeFrame& frame, float cell) {
  const NodeId id = node.id;
  NoteViews& v = views_;
  paint::FileNodeData d;
  d.editing = v.in_place_edit == id;
  d.entered = file_state().entered_file == id;
  if (node.kind == model::NodeKind::MarkdownNote) {
    if (d.editing) wrap_note(id, cell);
    if (auto it = v.note_edits.find(id); it != v.note_edits.end()) d.note_edit = &it->second;
    if (auto it = v.note_texts.find(id); it != v.note_texts.end()) d.note_text = &it->second;
    d.read = note_read(id);
    d.note_defaults = note_defaults(deps_);
    d.edit_scale = edit_scale(id);
  } else {
    if (node.kind == model::NodeKind::ProjectFile) wrap_file(id, cell);
    d.blocked = deps_.files.file_nodes_blocked();
    if (const auto source = deps_.files.node_files_source(id)) {
      if (const auto* local = std::get_if<file_nodes::Local>(&*source)) {
        d.folder = local->folder.string();
        if (deps_.layer_name) d.folder_name = deps_.layer_name();
      } else if (const auto* host = std::get_if<file_nodes::Host>(&*source)) {
        d.folder = host->folder;
        d.remote_host = node.host.value_or(deps_.host_name());
      }
    }
    if (auto it = file_state().trees.find(id); it != file_state().trees.end()) d.tree = &it->second;
    if (auto it = file_state().files.find(id); it != file_state().files.end()) d.file = &it->second;
  }
  paint::file_part(node, d, frame);
}

}  // namespace korvale_desktop::canvas

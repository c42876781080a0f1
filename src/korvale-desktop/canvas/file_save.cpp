// Saving a project file's in-place edit, and staging or unstaging the
// file: background tasks whose outcome comes back to the view. A save is
// conditional on the revision the edit was read at, so a file that changed
// elsewhere is never overwritten: the edit turns stale and keeps its text.
#include <vector>

#include "korvale-desktop/canvas/canvas_view.h"
#include "korvale-desktop/file_nodes/answer.h"

namespace korvale_desktop::canvas {
namespace {

namespace fn = file_nodes;

}  // namespace

void CanvasView::save_file_edit(NodeId id) {
  const auto* node = document().find_node(id);
  const auto state = file_views_.files.find(id);
  if (!node || !node->project_file_path || state == file_views_.files.end() || !state->second.edit) return;
  auto& edit = *state->second.edit;
  // Only one save per edit is under way at a time; text typed meanwhile has to wait for a later
  // call.
  if (!edit.dirty || edit.saving) return;
  auto source = node_files_source(id);
  if (!source) return;
  edit.saving = true;
  // The task takes copies of everything it needs, because the node or its edit may change or go
  // away while it runs. The view is touched only in the function it returns.
  in_background([source = std::move(*source), path = *node->project_file_path, content = edit.content(),
                 revision = edit.revision, text = edit.area.text, id]() mutable -> std::function<void(CanvasView&)> {
    auto outcome = fn::save_file(source, path, content, revision);
    return [id, text = std::move(text), outcome = std::move(outcome)](CanvasView& view) mutable {
      view.apply_file_saved(id, std::move(text), std::move(outcome));
    };
  });
}

// Ends both the background and the direct save. If the edit was closed in the meantime its part is
// skipped, but the trees are still marked for reloading, since the file may have been written all
// the same.
void CanvasView::apply_file_saved(NodeId id, std::string text, std::expected<std::string, std::string> outcome) {
  const auto state = file_views_.files.find(id);
  if (state != file_views_.files.end() && state->second.edit) {
    auto& edit = *state->second.edit;
    if (outcome) {
      // Gets the text as it was when the save began, which may no longer be what the edit holds,
      // together with the new revision that the next save is checked against.
      edit.saved(std::move(text), std::move(*outcome));
    } else {
      edit.saving = false;
      edit.stale = true;
      show_notice(std::move(outcome.error()));
    }
  }
  // Git badges change with the file.
  for (auto& [tree_id, tree] : file_views_.trees) tree.loaded.reset();
  if (deps_.redraw) deps_.redraw();
}

void CanvasView::save_file_edits_now() {
  // The ids are gathered first, so no save runs while the map is being walked.
  std::vector<NodeId> dirty;
  for (const auto& [id, state] : file_views_.files) {
    if (state.edit && state.edit->dirty && !state.edit->saving) dirty.push_back(id);
  }
  for (const NodeId id : dirty) {
    const auto* node = document().find_node(id);
    auto source = node_files_source(id);
    if (!node || !node->project_file_path || !source) continue;
    // A file on a host goes through the background save and may still be under way when this
    // method returns; a local one is written right here, before the next id is looked at.
    if (!std::holds_alternative<fn::Local>(*source)) {
      save_file_edit(id);
      continue;
    }
    auto& edit = *file_views_.files.at(id).edit;
    edit.saving = true;
    auto outcome = fn::save_file(*source, *node->project_file_path, edit.content(), edit.revision);
    // The text is passed by value, so the edit is handed a copy and not a reference into itself.
    apply_file_saved(id, edit.area.text, std::move(outcome));
  }
}

void CanvasView::stage_file(NodeId id, bool staged) {
  const auto* node = document().find_node(id);
  if (!node || !node->project_file_path) return;
  auto source = node_files_source(id);
  if (!source) return;
  in_background([source = std::move(*source), path = *node->project_file_path, staged,
                 id]() -> std::function<void(CanvasView&)> {
    auto done = fn::stage(source, path, staged);
    // Runs with the view once the task is over. Trees and the node are reloaded after a failure
    // too, so what is shown comes from the files again and not from what was asked for.
    return [id, done = std::move(done)](CanvasView& view) {
      if (!done) view.show_notice(done.error());
      for (auto& [tree_id, tree] : view.file_views().trees) tree.loaded.reset();
      view.reload_file_node(id);
      if (view.deps_.redraw) view.deps_.redraw();
    };
  });
}

}  // namespace korvale_desktop::canvas

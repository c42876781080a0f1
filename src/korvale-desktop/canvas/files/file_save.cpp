// Saving a project file's in-place edit, and staging or unstaging the
// file: background tasks whose outcome comes back to the view. A save is
// conditional on the revision the edit was read at, so a file that changed
// elsewhere is never overwritten: the edit turns stale and keeps its text.
#include <vector>

#include "korvale-desktop/canvas/files/files.h"
#include "korvale-desktop/canvas/file_nodes/answer.h"

namespace korvale_desktop::canvas {
namespace {

namespace fn = file_nodes;

}  // namespace

// The edit's text goes along with the task because typing may continue while the save runs:
// apply_file_saved passes edit.saved the text as it was at the start, not what the editor holds by
// then.
void Files::save_file_edit(NodeId id) {
  const auto* node = document().find_node(id);
  const auto state = views_.files.find(id);
  if (!node || !node->project_file_path || state == views_.files.end() || !state->second.edit) return;
  auto& edit = *state->second.edit;
  // A clean edit has nothing to write, and one already being saved must not start a second save
  // from the same revision.
  if (!edit.dirty || edit.saving) return;
  auto source = node_files_source(id);
  if (!source) return;
  // Set only once a source is known; an early return after this line would leave the edit marked
  // as saving and block later saves.
  edit.saving = true;
  deps_.in_background([this, source = std::move(*source), path = *node->project_file_path, content = edit.content(),
                       revision = edit.revision, text = edit.area.text, id]() mutable -> std::function<void()> {
    auto outcome = fn::save_file(source, path, content, revision);
    return [this, id, text = std::move(text), outcome = std::move(outcome)]() mutable {
      apply_file_saved(id, std::move(text), std::move(outcome));
    };
  });
}

// The state is looked up again because the node or its edit may have gone while the save ran; the
// outcome is then dropped without a notice, but the trees are still reloaded.
void Files::apply_file_saved(NodeId id, std::string text, std::expected<std::string, fn::Error> outcome) {
  const auto state = views_.files.find(id);
  if (state != views_.files.end() && state->second.edit) {
    auto& edit = *state->second.edit;
    if (outcome) {
      edit.saved(std::move(text), std::move(*outcome));
    } else {
      edit.saving = false;
      edit.stale = true;
      deps_.show_notice(std::move(outcome.error().message));
    }
  }
  // Git badges change with the file.
  for (auto& [tree_id, tree] : views_.trees) tree.loaded.reset();
  redraw();
}

void Files::save_file_edits_now() {
  std::vector<NodeId> dirty;
  for (const auto& [id, state] : views_.files) {
    if (state.edit && state.edit->dirty && !state.edit->saving) dirty.push_back(id);
  }
  // The ids were gathered first, so no save runs inside the walk over views_.files.
  for (const NodeId id : dirty) {
    const auto* node = document().find_node(id);
    auto source = node_files_source(id);
    if (!node || !node->project_file_path || !source) continue;
    if (!std::holds_alternative<fn::Local>(*source)) {
      save_file_edit(id);
      continue;
    }
    auto& edit = *views_.files.at(id).edit;
    edit.saving = true;
    // Runs on the calling thread, so a local file's save has finished, or failed, when the method
    // returns.
    auto outcome = fn::save_file(*source, *node->project_file_path, edit.content(), edit.revision);
    apply_file_saved(id, edit.area.text, std::move(outcome));
  }
}

void Files::stage_file(NodeId id, bool staged) {
  const auto* node = document().find_node(id);
  if (!node || !node->project_file_path) return;
  auto source = node_files_source(id);
  if (!source) return;
  deps_.in_background([this, source = std::move(*source), path = *node->project_file_path, staged,
                       id]() -> std::function<void()> {
    auto done = fn::stage(source, path, staged);
    return [this, id, done = std::move(done)]() {
      // A failure doesn't end the step: the node and the trees are read again either way.
      if (!done) deps_.show_notice(done.error().text());
      for (auto& [tree_id, tree] : views_.trees) tree.loaded.reset();
      reload_file_node(id);
      redraw();
    };
  });
}

}  // namespace korvale_desktop::canvas

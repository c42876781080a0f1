// The context menu's questions and facts that belong to the view: another
// program for a terminal, a note's unsaved edits, a shared file deleted.
#include <fmt/format.h>

#include "korvale-desktop/canvas/agents/agent_terminals.h"
#include "korvale-desktop/canvas/agents/restarts/restarts.h"
#include "korvale-desktop/canvas/host_copy/host_copy.h"
#include "korvale-desktop/canvas/ports/view_port.h"

namespace korvale_desktop::canvas {

// Sets the program at once when nothing runs in the terminal; otherwise it only puts the question,
// and the change waits for a yes. A missing node or one that is not a terminal is ignored.
void ViewPort::switch_program(model::NodeId id, model::node::AgentPreset preset) {
  const model::StoredNode* node = view_->document().find_node(id);
  if (node == nullptr || node->kind != model::NodeKind::Terminal) return;
  // A terminal with no preset counts as a shell, so choosing the shell for it changes nothing and
  // asks nothing.
  if (node->agent_preset.value_or(model::node::preset::Shell{}) == preset) return;
  if (!view_->agents().running(id)) {
    view_->agents().restarts().set_agent(id, std::move(preset));
    return;
  }
  // The view owns the question, so it outlives the answer.
  CanvasView* view = view_.get();
  // The fields are evaluated in the order written, so the title reads the preset's label before
  // the action moves the preset away. The action holds a plain pointer because a shared one would
  // make the view own itself through its question.
  view_->pending().ask(Pending{.title = fmt::format("Restart {} as {}?", node->title, preset.label()),
                     .detail = "The program running in it will be stopped.",
                     .accept_label = "Restart",
                     .action = pending_action::Answer{[view, id, preset = std::move(preset)](bool yes) {
                       if (yes) view->agents().restarts().set_agent(id, preset);
                     }}});
}

// An open edit alone is not enough: a note with an entry that is not dirty counts as saved, as
// does one with no entry.
bool ViewPort::note_unsaved(model::NodeId id) {
  const auto& edits = view_->notes().views().note_edits;
  const auto edit = edits.find(id);
  return edit != edits.end() && edit->second.edit.dirty;
}

bool ViewPort::host_copy_adopted() { return view_->host_copy().adopted(); }

void ViewPort::delete_shared_file(model::NodeId id) {
  const model::StoredNode* node = view_->document().find_node(id);
  if (node == nullptr || !node->project_file_path) return;
  CanvasView* view = view_.get();
  // The action keeps the id, not the node pointer, which may no longer be valid by the time the
  // answer comes.
  view_->pending().ask(Pending{.title = fmt::format("Delete {}?", node->title),
                     .detail = "It is deleted from the canvas's shared files (.korvale/files), and its card goes "
                               "too. Agents can't read it after that.",
                     .accept_label = "Delete",
                     .action = pending_action::Answer{[view, id](bool yes) {
                       if (!yes) return;
                       // The card may have gone while the question stood.
                       const model::StoredNode* card = view->document().find_node(id);
                       if (card == nullptr || !card->project_file_path) return;
                       // The path is taken from the card as it is now, not as it was when the
                       // question was put.
                       view->files().unshare_file(id, *card->project_file_path, view->files().canvas_files_source());
                     }}});
}

}  // namespace korvale_desktop::canvas

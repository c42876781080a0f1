// Where a note's text lives: its local file under the desktop's state
// folder, or its address on the canvas's host.
#include <system_error>

#include "korvale-desktop/canvas/notes/notes.h"
#include "korvale-desktop/canvas/notes/rules/note_rules.h"
#include "platform/sys/folders.h"

namespace korvale_desktop::canvas {

std::expected<std::filesystem::path, std::string> Notes::note_file(NodeId id) const {
  const std::filesystem::path state = deps_.state_root ? *deps_.state_root : deps_.hub.state_root();
  if (state.empty()) return std::unexpected("no state folder");
  if (auto made = sys::make_folders(state, sys::kPrivateFolderMode); !made) {
    return std::unexpected(state.string() + ": " + made.error().message());
  }
  const auto* node = document().find_node(id);
  return note_rules::local_file(state, deps_.canvas_key, id, node ? node->note_path : std::nullopt);
}

file_nodes::HostNote Notes::host_note(NodeId id) const {
  const auto* node = document().find_node(id);
  return file_nodes::HostNote{.layer = deps_.layer, .path = node ? node->note_path : std::nullopt, .node = id};
}

std::optional<files::TextFile> Notes::note_disk(NodeId id) const {
  const auto& kept = document().is_remote() ? views_.host_notes : note_book_.local;
  const auto it = kept.find(id);
  if (it == kept.end()) return std::nullopt;
  return it->second;
}

}  // namespace korvale_desktop::canvas

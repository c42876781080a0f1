// Where file nodes read their files: the canvas's own project folder, or
// the folder of the machine a node is bound to.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "app_core/registry/hosts.h"
#include "korvale-desktop/canvas/files/files.h"

namespace korvale_desktop::canvas {
namespace {

// Empty text counts as blank too, since all_of holds for no characters. The unsigned char
// parameter keeps isspace defined for bytes above 127.
bool blank(std::string_view text) {
  return std::ranges::all_of(text, [](unsigned char c) { return std::isspace(c) != 0; });
}

}  // namespace

// The node's own machine comes first, then the canvas's host, then the local folder. A node bound
// to a machine never falls through to the later two: without a hub or a valid binding it gets no
// source, rather than files from another machine.
std::optional<file_nodes::Source> Files::node_files_source(NodeId id) const {
  const auto& doc = document();
  if (const auto* node = doc.find_node(id); node && node->host && model::node::may_run_remote(node->kind)) {
    const auto hub = deps_.machine_hub ? deps_.machine_hub(*node->host) : std::nullopt;
    if (!hub) return std::nullopt;
    const auto binding = std::ranges::find(doc.hosts, *node->host, &model::HostBinding::key);
    if (binding == doc.hosts.end() || !app_core::hosts::check_binding(*binding)) return std::nullopt;
    return file_nodes::Host{binding->project_root, *hub};
  }
  if (doc.remote_binding) {
    const auto& folder = doc.remote_binding->remote_project_root;
    if (blank(folder)) return std::nullopt;
    return file_nodes::Host{folder, deps_.hub};
  }
  if (doc.workspace.project_root.empty()) return std::nullopt;
  return file_nodes::Local{doc.workspace.project_root};
}

std::optional<std::string> Files::file_nodes_blocked() const {
  const auto& doc = document();
  if (doc.remote_binding) {
    if (blank(doc.remote_binding->remote_project_root)) return "This canvas has no project folder on its host.";
    return std::nullopt;
  }
  std::error_code error;
  const auto& folder = doc.workspace.project_root;
  // With the error code, a folder that can't be examined counts as missing instead of throwing.
  if (folder.empty() || !std::filesystem::is_directory(folder, error)) return "Open a project folder to see its files.";
  return std::nullopt;
}

void Files::reload_file_node(NodeId id) {
  // Only the load mark is cleared, so the rest of the state stays; an id found in neither map
  // changes nothing.
  if (const auto file = views_.files.find(id); file != views_.files.end()) file->second.loaded.reset();
  if (const auto tree = views_.trees.find(id); tree != views_.trees.end()) tree->second.loaded.reset();
}

}  // namespace korvale_desktop::canvas

// Presses on file-tree and project-file nodes: tabs, folder rows, opening
// files. A press in a project file's text is the in-place editor's.
#include <fmt/format.h>

#include <filesystem>
#include <system_error>

#include "app_core/canvas/files.h"
#include "app_core/canvas/keyboard_steps.h"
#include "diag/logging.h"
#include "files/project.h"
#include "korvale-desktop/canvas/file_nodes/click_geometry.h"
#include "korvale-desktop/canvas/file_nodes/loads/loads.h"
#include "korvale-desktop/canvas/file_nodes/tree_rows.h"
#include "korvale-desktop/canvas/files/files.h"
#include "platform/sys/process.h"

namespace korvale_desktop::canvas {
namespace {

namespace fn = file_nodes;
namespace click = file_nodes::click;

constexpr std::string_view kLog = "canvas";

}  // namespace

void Files::file_node_click(NodeId id, int clicks, app_core::Point point) {
  const auto* node = document().find_node(id);
  if (!node) return;
  if (node->kind == model::NodeKind::ProjectFile) {
    if (node->project_file_path && fn::media_kind(*node->project_file_path) != fn::MediaKind::Text) {
      if (clicks >= 2) open_file_in_app(id);
      return;
    }
    if (!click::in_band(*node, point.y)) {
      // A press in the file's text edits it there.
      deps_.start_editing(id, clicks, point);
      redraw();
      return;
    }
    const auto tab = click::tab_at(*node, point.x);
    if (!tab) return;
    auto& state = views_.files[id];
    if (*tab <= 2) {
      if (state.mode != *tab) {
        state.text.reset();
        state.diff.reset();
        state.error.reset();
      }
      state.mode = static_cast<std::uint8_t>(*tab);
      state.scroll = 0;
      // The canvas file keeps the tab, so the file comes back on it.
      std::vector<app_core::AppCommand> commands;
      commands.emplace_back(app_core::command::SetFileView{id, static_cast<model::node::FileView>(*tab)});
      deps_.apply(std::move(commands));
      reload_file_node(id);
    } else if (*tab == 5) {
      // Reload drops only an edit that can no longer be saved as it is.
      if (state.edit && state.edit->stale) {
        state.drop_edit();
        deps_.drop_edit(id);
      }
      reload_file_node(id);
    } else {
      stage_file(id, *tab == 3);
    }
    redraw();
    return;
  }

  if (node->kind != model::NodeKind::FileTree) return;
  if (click::in_band(*node, point.y)) {
    if (click::on_reload(*node, point.x)) {
      reload_file_node(id);
      redraw();
    }
    return;
  }
  const auto tree = views_.trees.find(id);
  if (tree == views_.trees.end()) return;
  const auto row = click::row_at(*node, point.y);
  if (!row) return;
  std::vector<fn::TreeRow> rows;
  fn::tree_rows::walk(tree->second, node->file_tree_expanded, "", 0, rows);
  const std::uint64_t index = std::uint64_t{*row} + tree->second.scroll;
  if (index >= rows.size()) return;
  const fn::TreeRow picked = rows[index];

  if (picked.dir) {
    auto expanded = fn::toggle_folder(node->file_tree_expanded, picked.path);
    std::vector<app_core::AppCommand> commands;
    commands.emplace_back(app_core::command::SetFileTree{id, node->file_tree_root, std::move(expanded)});
    deps_.apply(std::move(commands));  // redraws; `node` may be stale from here on
    reload_file_node(id);
    return;
  }
  if (clicks < 2) return;
  const std::string path =
      node->file_tree_root && !node->file_tree_root->empty() ? fmt::format("{}/{}", *node->file_tree_root, picked.path)
                                                             : picked.path;
  auto opened = app_core::files::open_file(deps_.session, id, path);
  if (!opened) {
    deps_.show_notice(opened.error().to_string());
  } else {
    deps_.controller.sync(document());
    deps_.controller.select_only(*opened);
    // It lands beside the tree, which may be off the screen: the camera
    // follows it, at the same zoom.
    if (const model::StoredNode* file = document().find_node(*opened)) {
      if (app_core::canvas::steps::bring_into_view(deps_.controller.camera, deps_.controller.viewport_size,
                                                   {file->x, file->y, file->width, file->height})) {
        deps_.controller.camera_moved = true;
      }
    }
    deps_.set_focused_terminal(std::nullopt);
    views_.entered_file = *opened;
  }
  redraw();
}

void Files::open_file_in_app(NodeId id) {
  const auto* node = document().find_node(id);
  if (!node || !node->project_file_path) return;
  const std::string& path = *node->project_file_path;
  if (const auto& remote = document().remote_binding) {
    deps_.show_notice(fmt::format("This file is on {}; open it there", remote->ssh.host_alias));
    return;
  }
  // A node bound to an attached machine shows that machine's file, which
  // this computer cannot open either.
  if (node->host) {
    const auto binding = std::ranges::find(document().hosts, *node->host, &model::HostBinding::key);
    deps_.show_notice(fmt::format("This file is on {}; open it there",
                                  binding != document().hosts.end() ? binding->ssh.host_alias : *node->host));
    return;
  }
  // Confined to the project like every other file access: a path that
  // leaves it or passes a symbolic link is never handed to another program.
  const auto full = files::Project{document().workspace.project_root}.path(path);
  std::error_code error;
  if (!full || !std::filesystem::is_regular_file(*full, error)) {
    deps_.show_notice(fmt::format("{} is not there any more", path));
    return;
  }
  sys::Command command;
  command.program = "xdg-open";
  command.args = {full->string()};
  command.stdout_mode = sys::OutputMode::Null;
  command.stderr_mode = sys::OutputMode::Null;
  command.timeout = std::chrono::minutes(1);
  auto child = sys::Child::spawn(command);
  if (!child) {
    diag::warn(kLog, "file not opened in its application", {{"error", child.error().text()}});
    return;
  }
  child->run_on();
}

}  // namespace korvale_desktop::canvas

// The terminal a terminal node asks its hub for: the grid, the peer id, the
// working folder and the canvas's variables around what the agent launch
// decided the node runs.
#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "app_core/registry/hosts.h"
#include "host_wire/bridge.h"
#include "korvale-desktop/canvas/agents/launches/launches.h"
#include "korvale-desktop/canvas/machines/canvas_machines.h"
#include "platform/text/utf8.h"

namespace korvale_desktop::canvas::agents::launches {
namespace {

bool blank(std::string_view text) { return text::trim(text).empty(); }

std::string shared_files_under(std::string_view folder) {
  while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.remove_suffix(1);
  return fmt::format("{}/{}", folder, ".korvale/files");
}

}  // namespace

std::expected<TerminalLaunch, crew::launch::LaunchError> Launches::spec_for(const model::StoredNode& node) const {
  const Grid grid = grid_of(node.width, node.height, deps_.cell_width);
  const std::string key = nodes_.peer_id(node.id);
  const crew::launch::BridgeParts parts{deps_.layer.workspace, deps_.layer.canvas, deps_.layer.layer};
  auto command = crew::launch::launch_for(document(), node, key, parts, deps_.launch);
  if (!command) return std::unexpected(std::move(command.error()));

  TerminalLaunch launch{.term = {.key = key,
                           .program = std::move(command->program),
                           .env = std::move(command->env),
                           .env_remove = std::move(command->env_remove),
                           .columns = grid.columns,
                           .rows = grid.rows},
                  .notice = std::move(command->notice),
                  .codex_hooks_home = std::move(command->codex_hooks_home)};

  // The variables of the layer shown, after the launch's own.
  for (const auto& pair : deps_.layer_env) launch.term.env.push_back(pair);

  const auto& document = this->document();
  if (node.host) {
    // On an attached machine the terminal starts in that machine's project
    // folder; its hub (the machine's own) runs it there.
    auto refused = [](std::string text) { return std::unexpected(crew::launch::LaunchError::refused(std::move(text))); };
    const auto slot = deps_.machines.slots().find(*node.host);
    if (slot == deps_.machines.slots().end()) return refused(fmt::format("{} is not attached to this canvas", *node.host));
    if (!slot->second.hub) return refused(slot->second.problem.value_or(fmt::format("{} is not connected", *node.host)));
    const auto binding = std::ranges::find(document.hosts, *node.host, &model::HostBinding::key);
    if (binding == document.hosts.end()) return refused(fmt::format("{} is not attached to this canvas", *node.host));
    if (auto fit = app_core::hosts::check_binding(*binding); !fit) return refused(fit.error());
    launch.term.cwd = binding->project_root;
    launch.term.env.emplace_back("KORVALE_FILES", shared_files_under(binding->project_root));
    return launch;
  }
  if (document.remote_binding) {
    if (!blank(document.remote_binding->remote_project_root)) launch.term.cwd = document.remote_binding->remote_project_root;
  } else {
    std::error_code error;
    const std::filesystem::path root = document.workspace.project_root;
    if (!root.empty() && std::filesystem::is_directory(root, error)) launch.term.cwd = root.string();
    // A task layer's terminals start in its own checkout, whatever its
    // document says.
    if (deps_.layer_checkout) {
      const std::filesystem::path checkout = *deps_.layer_checkout;
      if (!checkout.empty() && std::filesystem::is_directory(checkout, error)) launch.term.cwd = checkout.string();
    }
  }

  if (!document.remote_binding) {
    const auto files =
        std::filesystem::path(deps_.layer_checkout ? *deps_.layer_checkout : document.workspace.project_root) /
        ".korvale" / "files";
    launch.term.env.emplace_back("KORVALE_FILES", text::lossy_utf8(files.native()));
  } else if (launch.term.cwd) {
    launch.term.env.emplace_back("KORVALE_FILES", shared_files_under(*launch.term.cwd));
  }
  return launch;
}

}  // namespace korvale_desktop::canvas::agents::launches

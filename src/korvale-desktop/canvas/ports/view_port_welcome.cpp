// The welcome card's facts from the open canvas view: the agents it offers
// (the shell has its own chip), how to install the missing ones on this
// computer, and where a canvas kept elsewhere lives.
#include <filesystem>
#include <system_error>

#include "korvale-desktop/canvas/agents/programs/programs.h"
#include "korvale-desktop/canvas/ports/view_port.h"
#include "korvale-desktop/crew/manifests/manifests.h"

namespace korvale_desktop::canvas {

std::optional<surface::WelcomeFacts> ViewPort::welcome_facts() {
  surface::WelcomeFacts facts;
  const auto& binding = view_->document().remote_binding;
  if (binding) {
    facts.remote_host = surface::welcome_host(binding->ssh.host_alias);
    facts.remote_root = binding->remote_project_root;
  } else if (const std::string& root = view_->document().workspace.project_root; !root.empty()) {
    if (!own_project_ || own_project_->first != root) {
      std::error_code error;
      // The home folder's canvas, the first one, offers to open a project;
      // so does any when the view was not told the home folder.
      const bool home = !view_->home() || std::filesystem::equivalent(root, *view_->home(), error);
      own_project_.emplace(root, !home && std::filesystem::is_directory(root, error));
    }
    if (own_project_->second) facts.project_root = root;
  }
  facts.checking = view_->agents().programs().recheck_running();
  const auto& manifests = view_->agents().manifests();
  for (auto& [preset, installed] : view_->agents().programs().offered_agents()) {
    if (std::holds_alternative<model::node::preset::Shell>(preset)) continue;
    surface::WelcomeAgent agent{.preset = preset, .installed = installed};
    if (!installed && facts.remote_host && !view_->agents().programs().programs_known()) {
      agent.unknown = true;
      agent.hint = "Korvale has not reached " + *facts.remote_host + " yet to see whether it has it.";
    } else if (!installed && facts.remote_host) {
      agent.hint = "Install it on " + *facts.remote_host + ", then press Check again.";
    } else if (!installed) {
      if (const auto* manifest = crew::manifests::find(manifests, preset.key())) {
        auto help = surface::install_help(manifest->install.unix, manifest->install.docs);
        agent.hint = std::move(help.hint);
        agent.copy = std::move(help.copy);
      }
    }
    facts.agents.push_back(std::move(agent));
  }
  return facts;
}

void ViewPort::recheck_agents() { view_->agents().programs().recheck_agents(true); }

void ViewPort::look_for_agents() { view_->agents().programs().look_for_agents(); }

}  // namespace korvale_desktop::canvas

/*
 * Gives canvases what they need to launch agents, and tells the window when an account key has
 * been read. Launch memory and account access are made once, in the constructor, and context hands
 * the same ones to each canvas. hear_key_reads connects the accounts store to a flag and the
 * window's wake.
 */
#include "korvale-desktop/workbench/canvas_launch.h"

#include "korvale-desktop/crew/accounts/accounts_store.h"
#include "korvale-desktop/crew/accounts/launch_accounts.h"
#include "korvale-desktop/crew/roles/library.h"

namespace korvale_desktop::workbench {

CanvasLaunch::CanvasLaunch(crew::launch::LaunchEnvironment environment, const WindowStores& stores)
    : environment_(std::move(environment)),
      stores_(stores),
      memory_(std::make_shared<crew::launch::LaunchMemory>(stores.settings)),
      accounts_(std::make_unique<crew::accounts::LaunchAccounts>(stores.accounts)) {}

CanvasLaunch::~CanvasLaunch() = default;

// The accounts pointer is borrowed from this object, so the context must not outlive it.
crew::launch::LaunchContext CanvasLaunch::context(const std::filesystem::path& state_root) const {
  return {.state_root = state_root,
          .environment = environment_,
          .accounts = accounts_.get(),
          .memory = memory_,
          .role_library = roles(),
          .policy = stores_.policy,
          .manifests = stores_.manifests,
          .programs = stores_.programs};
}

std::function<std::vector<agents::roles::AgentRole>()> CanvasLaunch::roles() const {
  return [library = stores_.roles_library] {
    return library ? library->library() : std::vector<agents::roles::AgentRole>{};
  };
}

void CanvasLaunch::hear_key_reads(Wake wake) {
  if (!stores_.accounts) return;
  // The flag is set before the wake, so the woken window finds it.
  stores_.accounts->set_wake([keys_read = keys_read_, wake = std::move(wake)] {
    keys_read->store(true);
    wake();
  });
}

}  // namespace korvale_desktop::workbench

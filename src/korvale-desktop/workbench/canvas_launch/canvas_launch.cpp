/*
 * Keeps the launch state that canvases share and builds a launch context from it on request. The
 * constructor takes the single stores it needs out of WindowStores and makes the launch memory and
 * account access from them. A finished key read travels from the accounts store through a shared
 * flag to take_key_read.
 */
#include "korvale-desktop/workbench/canvas_launch/canvas_launch.h"

#include "korvale-desktop/crew/accounts/accounts_store.h"
#include "korvale-desktop/crew/accounts/launch_accounts.h"
#include "korvale-desktop/crew/roles/library.h"

namespace korvale_desktop::workbench {

CanvasLaunch::CanvasLaunch(crew::launch::LaunchEnvironment environment, const WindowStores& stores)
    : environment_(std::move(environment)),
      accounts_store_(stores.accounts),
      roles_(stores.roles_library),
      policy_(stores.policy),
      manifests_(stores.manifests),
      programs_(stores.programs),
      memory_(std::make_shared<crew::launch::LaunchMemory>(stores.settings)),
      accounts_(std::make_unique<crew::accounts::LaunchAccounts>(stores.accounts)) {}

// Defined here because deleting accounts_ needs the complete LaunchAccounts, which the header only
// forward-declares.
CanvasLaunch::~CanvasLaunch() = default;

crew::launch::LaunchContext CanvasLaunch::context(const std::filesystem::path& state_root) const {
  return {.state_root = state_root,
          .environment = environment_,
          .accounts = accounts_.get(),
          .memory = memory_,
          .role_library = roles(),
          .policy = policy_,
          .manifests = manifests_,
          .programs = programs_};
}

std::function<std::vector<agents::roles::AgentRole>()> CanvasLaunch::roles() const {
  // Captures the library pointer, not this, so the function stays valid after this object is gone.
  return [library = roles_] {
    return library ? library->library() : std::vector<agents::roles::AgentRole>{};
  };
}

void CanvasLaunch::hear_key_reads(Wake wake) {
  // Without an accounts store nothing sets the flag, and take_key_read keeps returning false.
  if (!accounts_store_) return;
  accounts_store_->set_wake([keys_read = keys_read_, wake = std::move(wake)] {
    keys_read->store(true);
    wake();
  });
}

}  // namespace korvale_desktop::workbench

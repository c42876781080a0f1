#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "agents/roles/roles.h"
#include "korvale-desktop/crew/launch/launch_for.h"
#include "korvale-desktop/crew/launch/launch_memory.h"
#include "korvale-desktop/workbench/basics/wake.h"
#include "korvale-desktop/workbench/basics/workbench_args.h"

namespace korvale_desktop::crew::accounts {
class LaunchAccounts;
}

// What the agent launches of every canvas the window opens share across
// its run: the launch environment start-up found, the accounts as a launch
// asks them, what launches remember, and the roles read afresh each time.
// A launch held for an account's key goes again once the key is read:
// the accounts store raises a flag and wakes the window, whose wake takes
// the flag.
//
//   CanvasLaunch launch(std::move(args.agents), stores);
//   launch.hear_key_reads(wake);
//   view_deps.launch = launch.context(root.dir);
namespace korvale_desktop::workbench {

class CanvasLaunch {
 public:
  CanvasLaunch(crew::launch::LaunchEnvironment environment, const WindowStores& stores);
  ~CanvasLaunch();
  CanvasLaunch(const CanvasLaunch&) = delete;
  CanvasLaunch& operator=(const CanvasLaunch&) = delete;

  // The launch context of a canvas opened now; it lives no longer than
  // this (it points at the accounts held here).
  crew::launch::LaunchContext context(const std::filesystem::path& state_root) const;
  // The roles as launches and menus read them: the library's, afresh at
  // each call; none without a library.
  std::function<std::vector<agents::roles::AgentRole>()> roles() const;

  // Has the accounts store raise the key-read flag and wake the window.
  void hear_key_reads(Wake wake);
  // Whether a key read ended since it was last asked (clears the flag).
  bool take_key_read() { return keys_read_->exchange(false); }

 private:
  crew::launch::LaunchEnvironment environment_;
  std::shared_ptr<crew::accounts::Accounts> accounts_store_;
  std::shared_ptr<crew::roles::Roles> roles_;
  std::shared_ptr<crew::policy::Policy> policy_;
  std::shared_ptr<crew::manifests::InForce> manifests_;
  std::shared_ptr<crew::launch::ProgramLookup> programs_;
  std::shared_ptr<crew::launch::LaunchMemory> memory_;
  std::unique_ptr<crew::accounts::LaunchAccounts> accounts_;
  std::shared_ptr<std::atomic<bool>> keys_read_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace korvale_desktop::workbench

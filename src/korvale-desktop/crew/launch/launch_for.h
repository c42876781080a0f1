#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "agents/accounts/account_launch.h"
#include "agents/manifest/manifest.h"
#include "agents/roles/roles.h"
#include "korvale-desktop/crew/launch/command.h"
#include "korvale-desktop/crew/launch/environment.h"
#include "korvale-desktop/crew/launch/installed/installed.h"
#include "korvale-desktop/crew/launch/launch_memory.h"
#include "model/node.h"
#include "model/workspace_document.h"

// What one terminal node of a canvas runs: the program, its arguments and
// the variables set and removed, after every check that may refuse it. The
// one place where the node's agent settings, this computer's managed
// settings, the project's layers configuration and the agents' own files
// meet. Runs on the UI thread and asks no host anything; writes the files
// the agent needs just before it starts, and nothing for a refused launch.
//
//   auto command = launch::launch_for(document, node, "c1:42", parts, context);
//   if (!command) note(node, command.error().text);   // nothing was started
namespace korvale_desktop::crew::policy {
class Policy;
}
namespace korvale_desktop::crew::manifests {
class InForce;
}

namespace korvale_desktop::crew::launch {

// The agent accounts store as a launch needs it. The store itself comes
// with the accounts sheet; a launch without one refuses nodes that name an
// account ("accounts are not loaded").
class AccountsStore {
 public:
  virtual ~AccountsStore() = default;
  // The account part of a launch, or the refusal's reason; Waiting while
  // the account's key is read from the keychain.
  virtual std::expected<agents::launch::Account, LaunchError> account_part(const agents::manifest::Manifest& manifest,
                                                                           std::string_view account_id,
                                                                           std::string_view peer_id, bool remote) = 0;
};

struct LaunchContext {
  std::optional<std::filesystem::path> state_root;
  LaunchEnvironment environment;
  AccountsStore* accounts = nullptr;
  // Where the managed settings folders of the agents are ("claude-code",
  // "codex"); tests give a folder of their own.
  std::filesystem::path etc = "/etc";
  // The container engine for sandboxed agents, named by the user (a program
  // name or path whose file name is "docker" or "podman"); none: "docker",
  // then "podman", along the launch's search path. Never taken from the
  // project, which must not choose what runs on this computer.
  std::optional<std::string> container_engine;
  // What launches remember across the run (the workbench's); a context of
  // its own has one of its own.
  std::shared_ptr<LaunchMemory> memory = std::make_shared<LaunchMemory>();
  // The roles an agent may be given beside the built-in Builder and
  // Reviewer: the user's own, then the organisation's usable ones; unset:
  // none.
  std::function<std::vector<agents::roles::AgentRole>()> role_library;
  // The run's policy, asked afresh at each launch (the workbench's); none:
  // no managed or organisation policy.
  std::shared_ptr<policy::Policy> policy;
  // The manifests and pauses in force (start-up's); none: the built-in
  // manifests, nothing paused.
  std::shared_ptr<const manifests::InForce> manifests;
  // Where programs are looked up and which versions are installed (the
  // workbench's, start-up's); a context of its own has one of its own,
  // which knows no PATH until it is told one. Never null.
  std::shared_ptr<ProgramLookup> programs = std::make_shared<ProgramLookup>();
};

std::expected<AgentCommand, LaunchError> launch_for(const model::workspace::WorkspaceDocument& document,
                                                    const model::StoredNode& node, std::string_view peer_id,
                                                    const BridgeParts& parts, const LaunchContext& context);

// Whether the node's agent would run in the project's container sandbox.
bool runs_in_sandbox(const model::workspace::WorkspaceDocument& document, const model::StoredNode& node);

}  // namespace korvale_desktop::crew::launch

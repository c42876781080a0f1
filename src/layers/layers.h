#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "layers/error.h"
#include "layers/folder_lock.h"
#include "layers/git.h"
#include "layers/manifest/manifest.h"
#include "layers/scratch/state.h"
#include "layers/setup/setup.h"

// One canvas's layers: the base layer (the project checkout itself) and its
// task layers, each a git worktree on a branch of its own. The handle is a
// plain value that derives every path of the canvas's layer folder and
// loads and saves its manifest afresh at every call; nothing is cached.
//
//   layers::Layers layers(state_root, "w1", "c1", "/home/u/app");
//   auto made = layers.create("Fix login", layers::BranchChoice{});
//   if (!made) notice(made.error().text());
//   else (void)layers.switch_to(made->id);
//
// Operations that run git block their caller: the workbench runs create and
// prepare on the background executor, the rest on the UI thread. Changing
// operations of one canvas are serialised by a lock on its layer folder
// (lock_folder), so a create in the background and a switch on the UI
// thread lose no update of the manifest. The lock is held only around each
// load-change-save, never while a checkout is made or a setup command runs.
namespace layers {

// The branch argument of create.
struct BranchChoice {
  enum class Kind { Managed, Existing, New };
  Kind kind = Kind::Managed;
  std::string name;  // empty for Managed
  static BranchChoice managed() { return {}; }
  static BranchChoice existing(std::string name) { return {Kind::Existing, std::move(name)}; }
  static BranchChoice fresh(std::string name) { return {Kind::New, std::move(name)}; }
  friend bool operator==(const BranchChoice&, const BranchChoice&) = default;
};

struct Layers {
  std::filesystem::path root;          // state / "worktrees" / workspace id / canvas id
  std::filesystem::path project_root;  // the base layer's checkout
  std::string workspace_id;
  std::string canvas_id;
  bool remote_workspace = false;  // the canvas lives on a remote machine
  bool remote_agents = false;     // other machines are attached to the canvas
  bool beside_project = false;    // new checkouts go beside the project
  // How long each setup and database command may run before it is cut
  // with all it started (tests make it short).
  std::chrono::nanoseconds setup_limit = setup::kSetupLimit;

  Layers(const std::filesystem::path& state_dir, std::string workspace, std::string canvas,
         std::filesystem::path project);

  // Whether both ids are single plain path components (no "/", ".", "..",
  // NUL, not empty): every operation that touches the disk refuses others.
  bool ids_are_plain() const;
  // The refusal every disk-touching operation gives for ids that are not.
  std::expected<void, LayerError> check_ids() const;
  // The same for a layer id about to be joined into a path (ids come from
  // the manifest file, which is outside input).
  static std::expected<void, LayerError> check_layer_id(std::string_view layer_id);
  // Joins as given: check the id with check_layer_id before making or
  // writing anything there.
  std::filesystem::path layer_state_dir(std::string_view layer_id) const;
  std::filesystem::path manifest_path() const { return root / "manifest.json"; }

  // The stored manifest; a missing file or one of another canvas gives the
  // fresh manifest. A file that cannot be read or parsed is moved aside
  // (kept as "manifest.json.unreadable-<unix seconds>") and reported once,
  // naming both; the next load is fresh. A read that failed for a passing
  // reason (no descriptors or memory), and a newer schema, are reported and
  // the file left as it is. Nothing is ever saved over a file that was not
  // understood. Ids that are not plain (check_ids) are refused.
  std::expected<manifest::LayerManifest, LayerError> manifest() const;
  // Takes the folder's lock itself; refuses to replace a stored file that is
  // not understood, and a manifest of a newer schema.
  std::expected<void, LayerError> save(const manifest::LayerManifest& manifest) const;

  // The lock of the layer folder (root / ".lock"), blocking until it is
  // free; nested takes on one thread do not wait. Hold it around every
  // load-change-save of a file in the folder: manifest() then save(), or
  // merge_test_state() then save_merge_test_state(). Creates the folder.
  std::expected<FolderLock, LayerError> lock_folder() const;

  // Lifecycle.
  std::expected<manifest::LayerRecord, LayerError> create(std::string_view name, const BranchChoice& branch) const;
  // With `run_commands` false the project's database and setup commands are
  // skipped (the user did not trust them) and the report's problem says so.
  std::expected<setup::SetupReport, LayerError> prepare(std::string_view layer_id, bool run_commands = true) const;
  std::expected<void, LayerError> switch_to(std::string_view layer_id) const;
  std::expected<void, LayerError> archive(std::string_view layer_id, bool agents_running) const;
  std::expected<void, LayerError> restore(std::string_view layer_id) const;
  std::expected<void, LayerError> remove_failed(std::string_view layer_id) const;
  // True when the canvas's layer state was removed, false when it was kept.
  std::expected<bool, LayerError> forget() const;
  bool branch_exists(std::string_view branch) const;
  // Where a new layer's checkout goes: a folder named after the layer
  // (its slug), counted up past what is there already.
  std::filesystem::path new_checkout_dir(std::string_view layer_name) const;
  static std::expected<std::filesystem::path, git::GitError> common_dir(const std::filesystem::path& folder);

  // Scratch checkout and merge-test state.
  scratch::MergeTestState merge_test_state() const;
  std::expected<void, LayerError> save_merge_test_state(const scratch::MergeTestState& state) const;
  std::expected<std::filesystem::path, LayerError> scratch_path() const;
  struct ScratchGit {
    git::Git git;
    std::string override_arg;  // "core.hooksPath={}"
  };
  std::expected<ScratchGit, LayerError> scratch_git(const std::filesystem::path& folder) const;
  bool is_our_scratch(const std::filesystem::path& path) const;
  std::expected<std::filesystem::path, LayerError> scratch_checkout(std::string_view commit) const;
  std::expected<void, LayerError> update_submodules(const std::filesystem::path& folder) const;
  std::expected<void, LayerError> remove_scratch() const;
};

// A branch-name-safe short form of a layer name.
std::string slug(std::string_view name);

// How many paths of a checkout git lists as changed or untracked (`git
// status --porcelain=v1 -uall`, one line a path): work no commit holds yet.
std::expected<std::size_t, git::GitError> uncommitted_paths(const std::filesystem::path& checkout);

}  // namespace layers

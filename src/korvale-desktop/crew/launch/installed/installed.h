#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agents/resolve/resolve.h"
#include "korvale-desktop/crew/manifests/manifests.h"
#include "korvale-desktop/desk/shared_state/guarded.h"
#include "model/agent.h"
#include "model/node.h"
#include "model/workspace_document.h"

// What the desktop knows of the agent programs on this computer: which kinds
// What the desktop knows of the agent programs on this computer: which kinds
// are installed, the search path they are looked up along, their installed
// versions and the korvale tool's path (the lookup of a run,
// ProgramLookup), and the small facts a launch asks about (a session id to
// assign, a repository's main worktree, a bwrap program).
namespace korvale_desktop::crew::launch {

using Installed = std::shared_ptr<const std::vector<std::pair<model::node::AgentPreset, bool>>>;

// What start-up read of this process's environment: its PATH, the search
// path until a recheck sets one, and KORVALE_DAEMON_PATH, which says where
// the host service (and so the korvale tool beside it) is. Nothing here
// reads the environment itself.
struct ProcessEnvironment {
  std::optional<std::string> path;
  std::optional<std::filesystem::path> daemon_path;
};

// Whether each kind but Shell is installed along `path` by `manifests`, in
// the offered order.
Installed scan(const manifests::Manifests& manifests, const std::optional<std::string>& path);

// The installed-programs lookup of a run. Start-up makes the one of the run
// with what it read of the environment and hands it to the window, its
// canvases and their launches; a launch context of its own has one of its
// own, which knows no PATH until it is told one.
//
//   auto programs = std::make_shared<ProgramLookup>(ProcessEnvironment{config.path, config.daemon_path});
//   if (auto found = programs->resolve_launch("codex")) run(found->program);
//
// Any thread: each value has its own lock, reads copy the value out, writes
// replace it whole, and no member holds two of these locks at once.
class ProgramLookup {
 public:
  explicit ProgramLookup(ProcessEnvironment environment = {});
  ProgramLookup(const ProgramLookup&) = delete;
  ProgramLookup& operator=(const ProgramLookup&) = delete;

  // Replaces what start-up read (tests give one of their own).
  void set_process_environment(ProcessEnvironment environment);
  std::optional<std::string> process_path() const;

  // The last scan; the first call scans along this process's PATH.
  Installed installed_agents(const manifests::Manifests& manifests);
  // Replaces the scan and the search path (the recheck of installed agents).
  void set_lookup(std::optional<std::string> login_path, std::optional<std::string> lookup_path, Installed found);
  std::optional<std::string> login_path() const;
  std::optional<std::string> lookup_path() const;
  // The path programs are looked up along now: the lookup path, else this
  // process's PATH.
  std::optional<std::string> search_path() const;
  // Raised by every set_lookup: a look that began under an older value was
  // made along a path no longer in force.
  std::uint64_t lookup_generation() const;

  // Stored by the versions thread: a program's version text, or none found.
  void store_version(std::string program, std::optional<std::string> version);
  // The same for a probe of the file that `probed` names (the versions
  // thread's fingerprint of what it ran), made while the lookup generation
  // was `generation`: dropped, returning false, when a later set_lookup came
  // in between, since a probe along the newer path stores its own answer.
  bool store_probed_version(std::string program, std::string probed, std::optional<std::string> version,
                            std::uint64_t generation);
  // The stored version of `program` still answers for the path looked up
  // along since `generation` (the probe found the same file there): it
  // counts as answered along it. False when a later set_lookup came.
  bool keep_probed_version(std::string_view program, std::uint64_t generation);
  // What the stored version of `program` was probed from; none when it was
  // stored without a probe or nothing is stored.
  std::optional<std::string> version_probed_from(std::string_view program) const;
  std::optional<std::string> installed_version(std::string_view program) const;
  // How many versions probes run now (versions_thread.cpp counts them).
  void versions_probe_started();
  void versions_probe_ended();
  // A launch may go by `program`'s version: it was probed along the path in
  // force, or no probe runs that could store it. "Not found" along this
  // process's own PATH settles nothing until the login shell's PATH was
  // looked along (the first set_lookup): a desktop started from a menu has
  // the programs on that PATH alone. A launch made before then would pick
  // the wiring of an unknown version (no lifecycle hooks, no bridge in
  // Codex's sandbox) for the life of the agent.
  bool version_settled(std::string_view program) const;
  // Rises with every version stored: a launch that waited tries again.
  std::uint64_t versions_stored() const;
  // True only when a version of `program` is known and is at least `lowest`.
  bool installed_from(std::string_view program, const std::optional<std::string>& lowest) const;

  // The lookup path when it widens this process's PATH, for the agent's PATH.
  std::optional<std::string> widened_path() const;
  std::expected<std::filesystem::path, agents::resolve::ResolveError> resolve(std::string_view program) const;
  std::expected<agents::resolve::Resolved, agents::resolve::ResolveError> resolve_launch(
      std::string_view program) const;
  // The korvale tool beside the host service the launcher would start.
  std::optional<std::string> cli_path() const;

 private:
  // Written by the versions probes, one entry at a time after its probe;
  // made on the first store. `probed` tells which file answered.
  struct KnownVersion {
    std::optional<std::string> version;
    std::optional<std::string> probed;
    std::uint64_t generation = 0;  // the lookup generation it answers for
  };
  using VersionMap = std::map<std::string, KnownVersion, std::less<>>;
  template <typename T>
  using Shared = desk::shared_state::Guarded<T>;

  mutable Shared<ProcessEnvironment> process_environment_;
  mutable Shared<std::optional<std::string>> login_path_;
  mutable Shared<std::optional<std::string>> lookup_path_;
  mutable Shared<Installed> found_;
  std::atomic<std::uint64_t> generation_{0};
  mutable Shared<std::optional<VersionMap>> versions_;
  std::atomic<std::uint64_t> stores_{0};
  std::atomic<int> probes_{0};
};

// Kinds whose manifest in `manifests` can hold them to read-only, in the
// offered order.
std::vector<model::node::AgentPreset> read_only_presets(const manifests::Manifests& manifests);

// A fresh session for an agent node whose manifest lets the desktop choose
// the id, before its first start; none otherwise.
std::optional<model::node::AgentSession> assigned_session(const manifests::Manifests& manifests,
                                                          const model::StoredNode& node);

// The main checkout of the repository `folder` belongs to; none for a bare one or outside git.
std::optional<std::filesystem::path> main_worktree_root(const std::filesystem::path& folder);
std::string sandbox_name(const model::workspace::WorkspaceIdentity& workspace, model::NodeId node);

// A bwrap on `path`, skipping entries inside `excluded`.
std::optional<std::filesystem::path> bwrap_on_path(const std::optional<std::string>& path,
                                                   const std::optional<std::filesystem::path>& excluded);
// Whether Codex keeps its own bwrap in a release under `releases`.
bool codex_release_has_bwrap(const std::filesystem::path& releases);

}  // namespace korvale_desktop::crew::launch

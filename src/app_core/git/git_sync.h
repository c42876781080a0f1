#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "layers/git.h"

// Git sync between the checkout of a canvas's project on this computer (the
// home checkout) and its checkouts on attached machines, without touching
// either side's own branches:
//
//   - every branch of machine M is fetched into the home checkout under
//     refs/remotes/korvale-M/;
//   - the home checkout's current branch is pushed into M's checkout under
//     refs/remotes/korvale-local/.
//
// Every refspec passes `guard`, so nothing is ever written outside
// refs/remotes/korvale-*. All git commands run here, in the home checkout;
// git's own transport reaches the machine with the URL and environment of
// git_remote.h.
//
//   git_sync::Report report = git_sync::sync_machine_with(project, "lab", remote, {});
//   if (!report.result) show(report.result.error());
namespace app_core::git_sync {

using Env = std::vector<std::pair<std::string, std::string>>;

// How git reaches one machine's checkout.
struct Remote {
  std::string url;
  Env env;  // added to every run against the machine (askpass, WSL forwarding)
  friend bool operator==(const Remote&, const Remote&) = default;
};

struct Synced {
  std::vector<std::string> fetched;  // the machine's branches, in git's order
  std::vector<std::string> pushed;   // home branches pushed
  friend bool operator==(const Synced&, const Synced&) = default;
};

// A side's HEAD: its branch and short commit id.
struct Head {
  std::string branch;
  std::string id;
  friend bool operator==(const Head&, const Head&) = default;
};

// What the machine's checkout holds, as one look lists it: each ref by
// its full name with its commit id, and its HEAD.
struct RemoteRefs {
  std::map<std::string, std::string> ids;
  std::optional<Head> head;
  friend bool operator==(const RemoteRefs&, const RemoteRefs&) = default;
};

struct Report {
  std::expected<Synced, std::string> result;
  std::optional<Head> here;   // the home checkout, read before the sync
  std::optional<Head> there;  // the machine, read after a successful sync
  // Home's commits that the machine's checkout holds as a successful run
  // left it (the branches it pushed, or found there already): a later look
  // that shows one of them is of a checkout that shares home's history.
  std::set<std::string> far_ids;
  friend bool operator==(const Report&, const Report&) = default;
};

// Told after each networked command: success, or the command's error text.
using Reporter = std::function<void(const std::expected<void, std::string>&)>;

// Whether the two checkouts still share history, asked with the run's one
// look at the machine's refs (which moves no object), before anything is
// fetched or pushed. Nothing when they do; else why not, and the run stops
// there with that text.
using Verdict = std::function<std::optional<std::string>(const RemoteRefs& look)>;

struct SyncOptions {
  std::shared_ptr<const Reporter> reporter;
  Verdict before_transfer;
  // While it answers yes (a password prompt waits for the user) the time
  // limit stands still.
  std::shared_ptr<const ::layers::git::Paused> paused;
  std::chrono::nanoseconds time_limit = std::chrono::seconds(30);  // per git command
};

// Numbers the networked commands of this process, from 1, for the askpass
// call marker.
uint64_t take_call_number();

// The state of one sync run; never shared between threads.
struct GitSync {
  explicit GitSync(::layers::git::Git runner) : git(std::move(runner)) {}

  ::layers::git::Git git;
  std::optional<std::string> askpass_call;  // prefix of the per-call askpass marker
  std::shared_ptr<const Reporter> reporter;
  Verdict before_transfer;
  // What the run's sync found (set by the const sync: the state of the one
  // run it belongs to): it stopped at before_transfer's word; home's
  // commits the machine holds as it left it (Report::far_ids).
  mutable bool refused = false;
  mutable std::set<std::string> far_ids;

  // One more variable for every run; KORVALE_ASKPASS_CALL also becomes
  // `askpass_call`.
  GitSync env(std::string name, std::string value) &&;

  // A command that talks to the machine: numbered askpass marker and the
  // reason a password prompt shows, then the reporter is told.
  std::expected<std::string, ::layers::git::GitError> run_over_ssh(std::string_view reason,
                                                                   const std::vector<std::string>& args) const;
  // The remote "korvale-{machine}" with that URL, added or corrected.
  std::expected<void, std::string> ensure_remote(std::string_view machine, std::string_view url) const;
  // Fetch the machine's branches, then push the given home branches. One
  // look at the machine's refs comes first: a fetch that would bring
  // nothing new and a push the machine already has are left out. The look's
  // HEAD goes to `head` when given, with its whole commit id. Nothing is
  // fetched or pushed unless before_transfer (when set) agrees.
  std::expected<Synced, std::string> sync(std::string_view machine, std::string_view url,
                                          std::span<const std::string> branches,
                                          std::optional<Head>* head = nullptr) const;
  std::optional<Head> remote_head(std::string_view machine) const;
  // The machine's refs and HEAD: "ls-remote --symref R".
  std::expected<RemoteRefs, std::string> remote_refs(std::string_view machine) const;
  // This checkout's refs under the given prefixes (full names), with their ids.
  std::map<std::string, std::string> local_refs(const std::vector<std::string>& prefixes) const;
  std::optional<std::string> current_branch() const;
  std::optional<std::string> short_sha(std::string_view revision) const;
  // Sorted, without repeats; empty on any failure.
  std::vector<std::string> root_commits() const;
};

// Whether a refspec only writes under refs/remotes/korvale-* from a branch.
std::expected<void, std::string> guard(std::string_view refspec);

// The machine's HEAD from "ls-remote --symref R HEAD" output.
std::optional<Head> parse_remote_head(std::string_view output);
// Every ref and the HEAD from "ls-remote --symref R" output; peeled tags
// ("^{}") are left out.
RemoteRefs parse_remote_refs(std::string_view output);

// One whole run against one machine, on the calling thread. The machine's
// commit id is shortened to the length git gives home's.
Report sync_machine_with(const std::filesystem::path& project, std::string_view machine, const Remote& remote,
                         const SyncOptions& options);

}  // namespace app_core::git_sync

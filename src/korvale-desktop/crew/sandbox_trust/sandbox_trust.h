#pragma once

#include <expected>
#include <filesystem>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "layers/setup/config.h"
#include "layers/setup/setup.h"

// What this desktop has agreed to run from each repository, kept in
// "sandbox-trust.json" in the state folder: for every repository the
// fingerprint of the sandbox setup its agents last started under, and (under
// "commands:" and the same key) the fingerprint of the commands its layers
// configuration runs on this computer. A pull or checkout that changes
// either is refused until the user trusts it again.
//
//   auto ok = sandbox_trust::check(state, worktree, sandbox::setup_fingerprint(worktree, config.sandbox),
//                                  sandbox::passes_host_values(config.sandbox));
//   if (!ok) refuse(ok.error().text());
//
// Every call reads the file, changes its own copy and writes it whole
// (atomically); nothing is cached and no lock is taken. One desktop runs per
// state folder, so its callers (the UI thread, layer preparation) never
// write at once in practice; of two overlapping writes the last stands.
namespace korvale_desktop::crew::sandbox_trust {

inline constexpr std::string_view kFileName = "sandbox-trust.json";

// Why a setup or its commands are not trusted, or the trust was not kept;
// text() is what the user reads (the sandbox texts end by sending them to
// "Trust this project's sandbox setup").
class TrustError {
 public:
  enum class Kind : std::uint8_t {
    NotSaved,             // "could not remember the sandbox setup: {detail}"
    SetupUnreadable,      // the record cannot be read, so the sandbox setup is not trusted
    SetupChanged,         // the sandbox setup changed since agents last started here
    SetupPassesHost,      // a first start whose setup hands host values into the container
    CommandsUnreadable,   // the record cannot be read, so the layers' commands are not trusted
    CommandsNew,          // "this project's layers.toml runs commands on this computer"
    CommandsChanged,      // the layers' commands changed since they last ran here
    MergeTestUnreadable,  // the record cannot be read, so the merge test's commands are not trusted
    MergeTestNew,         // "a merge test runs this project's own commands on this computer"
    MergeTestChanged,     // the merge test's commands changed since one last ran here
  };

  explicit TrustError(Kind kind, std::string detail = {}) : kind_(kind), detail_(std::move(detail)) {}

  Kind kind() const { return kind_; }
  std::string text() const;

  friend bool operator==(const TrustError&, const TrustError&) = default;

 private:
  Kind kind_;
  std::string detail_;  // NotSaved: the system's words
};

// The canonical path of the repository's common git folder, as text: the
// main checkout and every layer of one repository share it. A folder outside
// git is its own key.
std::string repository_key(const std::filesystem::path& worktree);

// The record; empty when the file is missing, unreadable or not an object of strings.
std::map<std::string, std::string> load(const std::filesystem::path& state);

// NotSaved on failure.
std::expected<void, TrustError> save(const std::filesystem::path& state, const std::map<std::string, std::string>& map);

// Passes when the repository's recorded fingerprint is this one. The first
// start in a repository records it, unless `first_use_asks` (a setup that
// hands host values into the container): that one (SetupPassesHost), a
// changed setup (SetupChanged) and a record that exists but cannot be read
// (SetupUnreadable) are refused.
std::expected<void, TrustError> check(const std::filesystem::path& state, const std::filesystem::path& worktree,
                                      const std::string& fingerprint, bool first_use_asks = false);

// Records the fingerprint for the repository, replacing what was there.
std::expected<void, TrustError> trust(const std::filesystem::path& state, const std::filesystem::path& worktree,
                                      const std::string& fingerprint);

// The palette's "Trust this project's sandbox setup": reads the project's
// layers configuration, trusts its current setup, and gives the notice.
std::string trust_project(const std::filesystem::path& state, const std::filesystem::path& project);

// ---- the repository's own commands (setup, database create/delete, check, test)

// Whether the configuration has any command that would run on this computer.
bool has_commands(const layers::setup::LayerConfig& config);
// SHA-256 of those commands (and the database variable's name), 64 hex digits.
std::string commands_fingerprint(const layers::setup::LayerConfig& config);
// Passes only when these commands were trusted for the repository before;
// callers ask only when has_commands. The first run, a change and an
// unreadable record all fail (CommandsNew, CommandsChanged,
// CommandsUnreadable): the text says why, for the confirmation the caller
// shows before it runs them (yes: trust_commands).
std::expected<void, TrustError> check_commands(const std::filesystem::path& state,
                                               const std::filesystem::path& worktree, const std::string& fingerprint);
std::expected<void, TrustError> trust_commands(const std::filesystem::path& state,
                                               const std::filesystem::path& worktree, const std::string& fingerprint);

// ---- the commands a merge test runs (setup, database create/delete and the
// check and test commands, configured or implied by the project's files),
// kept under "merge-test:" and the repository key, apart from the layers'
// own: trusting one never trusts, nor overwrites, the other.

// SHA-256 of what the merge test would run, 64 hex digits; `commands` are
// the check and test commands it found (none: it runs neither).
std::string merge_test_fingerprint(const layers::setup::LayerConfig& config,
                                   const std::optional<layers::setup::TestCommands>& commands);
// The commands themselves, one "\n{what}: {command}" line each, for the
// question; empty when nothing would run.
std::string merge_test_listing(const layers::setup::LayerConfig& config,
                               const std::optional<layers::setup::TestCommands>& commands);
// As check_commands and trust_commands, for the merge test's record
// (MergeTestNew, MergeTestChanged, MergeTestUnreadable).
std::expected<void, TrustError> check_merge_test(const std::filesystem::path& state,
                                                 const std::filesystem::path& worktree, const std::string& fingerprint);
std::expected<void, TrustError> trust_merge_test(const std::filesystem::path& state,
                                                 const std::filesystem::path& worktree, const std::string& fingerprint);

}  // namespace korvale_desktop::crew::sandbox_trust

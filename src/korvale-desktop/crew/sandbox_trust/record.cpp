// The trust file itself and the checks over it. It is per-user state like
// the rest of the state folder: written private, whole and atomically.
#include <fmt/format.h>

#include "korvale-desktop/crew/sandbox_trust/sandbox_trust.h"
#include "platform/json/json.h"
#include "platform/sys/atomic_file.h"
#include "store/file_io.h"

namespace korvale_desktop::crew::sandbox_trust {
namespace fs = std::filesystem;

namespace {

using Map = std::map<std::string, std::string>;

// The end of a sentence: the setup messages below finish with "then" and this text, hence the
// small first letter.
constexpr std::string_view kTrustHint =
    "choose “Trust this project's sandbox setup” in the command palette, then restart the agent (right-click → "
    "Restart)";

// Missing reads as empty; a file that is there but cannot be read, or does
// not hold an object of strings, is an error, so that no caller mistakes it
// for "nothing recorded yet".
std::expected<Map, std::string> read_record(const fs::path& state) {
  // Two layers: the outer one fails when reading fails, the inner one is empty when there is no
  // file.
  auto bytes = store::read_file(state / kFileName);
  if (!bytes) return std::unexpected(bytes.error().message());
  if (!*bytes) return Map{};
  auto map = json::read<Map>(**bytes);
  if (!map) return std::unexpected(map.error().text());
  return std::move(*map);
}

using Kind = TrustError::Kind;

// Reads the whole map, sets one entry and writes it all back, so the entries of other repositories
// are kept and an older value under this key is replaced. It starts from load, so a record that
// can't be read counts as empty here.
std::expected<void, TrustError> record(const fs::path& state, const std::string& key, const std::string& value) {
  Map map = load(state);
  map[key] = value;
  return save(state, map);
}

}  // namespace

// Only a failed save shows the detail it was given; the other kinds have fixed texts.
std::string TrustError::text() const {
  switch (kind_) {
    case Kind::NotSaved:
      return fmt::format("could not remember the sandbox setup: {}", detail_);
    case Kind::SetupUnreadable:
      return fmt::format(
          "the record of trusted sandbox setups ({}) can't be read, so this project's setup is not trusted. Review "
          ".korvale/layers.toml, its dev container and Dockerfile, then {}",
          kFileName, kTrustHint);
    case Kind::SetupChanged:
      return fmt::format(
          "this project's sandbox setup changed since agents last started here (.korvale/layers.toml, its dev "
          "container or Dockerfile). Review the change, then {}",
          kTrustHint);
    case Kind::SetupPassesHost:
      return fmt::format(
          "this project's sandbox setup passes values of this computer into its containers (the env list or the "
          "bridge network of .korvale/layers.toml). Review it, then {}",
          kTrustHint);
    // From here on the texts leave out kTrustHint, as the palette entry it names is about the
    // sandbox setup and not about commands.
    case Kind::CommandsUnreadable:
      return fmt::format(
          "the record of trusted project commands ({}) can't be read, so this project's commands are not trusted",
          kFileName);
    case Kind::CommandsNew:
      return "this project's layers.toml runs commands on this computer";
    case Kind::CommandsChanged:
      return "this project's commands in .korvale/layers.toml changed since they last ran here";
    case Kind::MergeTestUnreadable:
      return fmt::format(
          "the record of trusted project commands ({}) can't be read, so this project's test commands are not "
          "trusted",
          kFileName);
    case Kind::MergeTestNew:
      return "a merge test runs this project's own commands on this computer";
    case Kind::MergeTestChanged:
      return "this project's test commands changed since a merge test last ran here";
  }
  // Reached only if kind_ holds a value that the switch does not name.
  return detail_;
}

// Turns a read error into an empty map. The checks below call read_record instead, because they
// must tell an unreadable record from an empty one.
Map load(const fs::path& state) { return read_record(state).value_or(Map{}); }

// Writes the object by hand, one entry a line. The map is ordered by key, so the same entries give
// the same bytes. An empty map is written as "{}".
std::expected<void, TrustError> save(const fs::path& state, const Map& map) {
  std::string text = "{}";
  if (!map.empty()) {
    text = "{\n";
    size_t k = 0;
    for (const auto& [key, value] : map) {
      // The count goes up before it is compared, so the last entry gets no comma: with two
      // entries, 1 < 2 adds one and 2 < 2 does not. Keys and values go through json::write, which
      // makes them JSON strings.
      text += fmt::format("  {}: {}{}\n", json::write(key), json::write(value), ++k < map.size() ? "," : "");
    }
    text += "}";
  }
  auto written = sys::write_private(state / kFileName, text);
  if (!written) return std::unexpected(TrustError(Kind::NotSaved, written.error().message()));
  return {};
}

// Compares the fingerprint with the one stored for the repository of this worktree. This is the
// one check that may also write: a repository not seen before is recorded and passes, unless
// first_use_asks is set.
std::expected<void, TrustError> check(const fs::path& state, const fs::path& worktree, const std::string& fingerprint,
                                      bool first_use_asks) {
  const std::string key = repository_key(worktree);
  auto map = read_record(state);
  if (!map) return std::unexpected(TrustError(Kind::SetupUnreadable));
  const auto found = map->find(key);
  // Tested before first_use_asks, so a setup that was trusted once passes without being asked
  // about again while it stays the same.
  if (found != map->end() && found->second == fingerprint) return {};
  // An entry exists but differs. The stored value is left as it is, so the check goes on failing
  // until trust replaces it.
  if (found != map->end()) return std::unexpected(TrustError(Kind::SetupChanged));
  if (first_use_asks) return std::unexpected(TrustError(Kind::SetupPassesHost));
  (*map)[key] = fingerprint;
  // If the entry can't be saved the check fails with NotSaved, rather than passing a setup that
  // would not be remembered.
  return save(state, *map);
}

// Stores under the bare repository key, the same one that check looks up.
std::expected<void, TrustError> trust(const fs::path& state, const fs::path& worktree, const std::string& fingerprint) {
  return record(state, repository_key(worktree), fingerprint);
}

// Never records anything, unlike check: a first use is an error too, and passes only after
// trust_commands has stored this fingerprint.
std::expected<void, TrustError> check_commands(const fs::path& state, const fs::path& worktree,
                                               const std::string& fingerprint) {
  auto map = read_record(state);
  if (!map) return std::unexpected(TrustError(Kind::CommandsUnreadable));
  // The prefix keeps this entry apart from the others of the same repository. One with key K can
  // have three in the file: K for the setup, "commands:K" and "merge-test:K".
  const auto found = map->find("commands:" + repository_key(worktree));
  if (found == map->end()) return std::unexpected(TrustError(Kind::CommandsNew));
  if (found->second != fingerprint) return std::unexpected(TrustError(Kind::CommandsChanged));
  return {};
}

std::expected<void, TrustError> trust_commands(const fs::path& state, const fs::path& worktree,
                                               const std::string& fingerprint) {
  // The prefix must match the one in check_commands, or what is trusted here would never be found
  // there.
  return record(state, "commands:" + repository_key(worktree), fingerprint);
}

// The same steps as check_commands over the merge test's own entry, so trusting one of the two
// does not trust the other.
std::expected<void, TrustError> check_merge_test(const fs::path& state, const fs::path& worktree,
                                                 const std::string& fingerprint) {
  auto map = read_record(state);
  if (!map) return std::unexpected(TrustError(Kind::MergeTestUnreadable));
  const auto found = map->find("merge-test:" + repository_key(worktree));
  if (found == map->end()) return std::unexpected(TrustError(Kind::MergeTestNew));
  if (found->second != fingerprint) return std::unexpected(TrustError(Kind::MergeTestChanged));
  return {};
}

// Replaces the earlier fingerprint, so after a change only the latest trusted one passes
// check_merge_test.
std::expected<void, TrustError> trust_merge_test(const fs::path& state, const fs::path& worktree,
                                                 const std::string& fingerprint) {
  return record(state, "merge-test:" + repository_key(worktree), fingerprint);
}

}  // namespace korvale_desktop::crew::sandbox_trust

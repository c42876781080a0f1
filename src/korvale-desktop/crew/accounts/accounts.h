#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agents/accounts/account.h"
#include "agents/accounts/account_launch.h"
#include "agents/manifest/manifest.h"
#include "korvale-desktop/desk/keychain_jobs/reply.h"
#include "model/agent.h"

namespace secrets {
class SecretStore;
}
namespace korvale_desktop::desk::keychain_jobs {
class Worker;
}

// The user's agent accounts: "agent-accounts.json" (names, kinds and key
// counts, never a secret), the keys each agent terminal was given
// ("agent-keys.json") and the keychain reads launches wait on. One store
// for the process, filled once at start-up; until then readers answer
// nothing and changes fail with "accounts are not loaded".
//
// Everything here returns at once and may be called from the UI thread:
// keychain work runs on the accounts' keychain worker, and a launch whose
// key is still being read is told to wait (the wake hook fires when the
// read has ended, so the canvas tries again).
//
//   accounts::load(state_root);
//   auto reply = accounts::add(preset, "Work", agents::accounts::KeyPool{2, true}, {key_a, key_b});
//   // off the UI thread: reply->wait() gives the account, a refusal, or none (the job never ran)
namespace korvale_desktop::statistics::worker {
struct AccountRoots;
}

namespace korvale_desktop::crew::accounts {

class Accounts;

using agents::accounts::AgentAccount;
using agents::accounts::Credential;

// The one value an add job replies with: the stored account or the reason.
using AddResult = std::expected<AgentAccount, std::string>;
using RemoveResult = std::expected<void, std::string>;

// A launch under an account: none (the node names no account, or its
// program has no accounts), the account part, Waiting (its key is being
// read), or a refusal text.
struct Waiting {
  friend bool operator==(const Waiting&, const Waiting&) = default;
};
using ForLaunch = std::variant<std::monostate, agents::launch::Account, Waiting, std::string>;

// What a sheet shows of the store, read under its lock for the moment of
// the read.
struct Snapshot {
  bool loaded = false;
  std::vector<AgentAccount> accounts;  // in file order
  std::optional<std::string> adding;   // id of the account being added
  std::set<std::string> removing;      // ids being removed
};

// Builds the store from `state_root` with the system keychain; a second
// call is ignored. The window hands the store built to its canvases
// (shared()); the free functions below reach the same one.
// `usage_roots` is where the live scan takes the accounts' transcript
// folders from; none: nowhere.
void load(const std::filesystem::path& state_root, statistics::worker::AccountRoots* usage_roots = nullptr);
// The same with another keychain (tests hand an in-memory one).
void load(const std::filesystem::path& state_root, std::shared_ptr<secrets::SecretStore> keychain,
          statistics::worker::AccountRoots* usage_roots = nullptr);
// Re-reads "agent-accounts.json" after a settings-sync round changed it. A
// file that does not read leaves the accounts in memory as they are.
void reload();
// What the user is to be told about "agent-accounts.json" as last read (it
// did not parse and was moved aside, it could not be read, or it came from
// a newer build and is never written), if anything.
std::optional<std::string> notice();

// Called from any thread once a key read has ended; the main window
// installs it at its construction (a later call replaces it).
void set_wake(std::function<void()> wake);

// The store load() built; null before it.
std::shared_ptr<Accounts> shared();

Snapshot snapshot();
std::optional<AgentAccount> get(std::string_view account_id);
std::vector<AgentAccount> for_preset(const model::node::AgentPreset& preset);
bool can_have_accounts(const model::node::AgentPreset& preset);
// Whether the program's manifest takes an account at all (a folder, a key
// or an endpoint); none: no.
bool can_have_accounts(const agents::manifest::Manifest* manifest);

// Queue the keychain job and give its reply, or refuse at once.
std::expected<desk::keychain_jobs::Reply<AddResult>, std::string> add(const model::node::AgentPreset& preset,
                                                               const std::string& label, const Credential& credential,
                                                               std::vector<std::string> secrets);
std::expected<desk::keychain_jobs::Reply<RemoveResult>, std::string> remove(std::string_view account_id);

// The account part of a launch of terminal `peer_id` under `account_id`
// with `manifest`.
ForLaunch for_launch(const agents::manifest::Manifest& manifest, std::optional<std::string_view> account_id,
                     std::string_view peer_id, bool remote);

// The peer's launch went ahead: a key read for it leaves memory.
void launched(std::string_view peer_id);
// The peer went away, or was given another account.
void forget(std::string_view peer_id);

struct KeyInUse {
  std::string account_label;
  uint32_t position = 0;  // counted from 1
  uint32_t keys = 0;
  friend bool operator==(const KeyInUse&, const KeyInUse&) = default;
};
// Only for a pool of 2 keys or more.
std::optional<KeyInUse> key_in_use(std::string_view peer_id);
std::optional<uint32_t> key_index(std::string_view peer_id);
// The peer's key pool moves on by itself after a usage limit (the pool's
// setting, a pool of 2 keys or more).
bool rotates_on_limit(std::string_view peer_id);
// Moves the peer on to the next key of its pool: (position from 1, keys).
std::optional<std::pair<uint32_t, uint32_t>> next_key(std::string_view peer_id);
void restore_key(std::string_view peer_id, uint32_t index);

// The accounts' keychain worker, "agent-accounts-keychain": adds, removes
// and key reads run there, one at a time.
desk::keychain_jobs::Worker& keychain_worker();

}  // namespace korvale_desktop::crew::accounts

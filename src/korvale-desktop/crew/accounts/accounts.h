#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "agents/accounts/account.h"
#include "agents/accounts/account_launch.h"
#include "agents/manifest/manifest.h"
#include "korvale-desktop/desk/keychain_jobs/reply.h"
#include "model/agent.h"

// The user's agent accounts: "agent-accounts.json" (names, kinds and key
// counts, never a secret), the keys each agent terminal was given
// ("agent-keys.json") and the keychain reads launches wait on. The store
// itself is `Accounts` (accounts_store.h): start-up loads the one of the
// run and hands it to the window, its canvases and its sheet; whoever is
// handed none has no accounts, and changes fail with "accounts are not
// loaded". This header holds what its readers share.
//
// Everything the store does returns at once and may be called from the UI
// thread: keychain work runs on the accounts' keychain worker, and a launch
// whose key is still being read is told to wait (the wake hook fires when
// the read has ended, so the canvas tries again).
//
//   auto store = Accounts::load(state_root, {.keychain = keychain, .worker = &worker});
//   auto reply = store->add(preset, "Work", agents::accounts::KeyPool{2, true}, {key_a, key_b});
//   // off the UI thread: reply->wait() gives the account, a refusal, or none (the job never ran)
namespace korvale_desktop::crew::accounts {

class Accounts;

// Why a change or a launch under an account is refused without a store.
inline constexpr std::string_view kNotLoaded = "accounts are not loaded";
// The add form's refusals.
inline constexpr std::string_view kNoKeys = "Paste at least one API key.";
inline constexpr std::string_view kNoToken = "The endpoint needs its token.";

using agents::accounts::AgentAccount;
using agents::accounts::Credential;

// Why an account was not added or removed; text() is what the user reads.
class ChangeError {
 public:
  enum class Kind : std::uint8_t {
    NotLoaded,        // kNotLoaded: no store was handed in
    AddingAlready,    // "An account is being added already."
    RemovingAlready,  // "It is being removed already."
    Gone,             // "That account is gone already."
    Account,          // the account's own refusal: a program that cannot use it, a bad name or secret
    NoKeys,           // the form: "Paste at least one API key."
    NoToken,          // the form: "The endpoint needs its token."
    PoolShort,        // "a key pool needs its keys"
    EndpointShort,    // "an endpoint needs its token"
    FileKept,         // the accounts file must not be written over: its own words
    KeychainLocked,   // locked_text()
    KeysNotKept,      // "The keys could not be kept in the keychain: {detail}"
    KeysNotRemoved,   // "The keys could not be removed from the keychain: {detail}"
    NoFolder,         // "the account folder can't be made: {detail}"
    NotSaved,         // "the accounts were not saved: {detail}"
  };

  explicit ChangeError(Kind kind, std::string detail = {}) : kind_(kind), detail_(std::move(detail)) {}
  explicit ChangeError(agents::accounts::AccountError refusal)
      : kind_(Kind::Account), account_(std::move(refusal)) {}

  Kind kind() const { return kind_; }
  // The account's refusal, for Account.
  const std::optional<agents::accounts::AccountError>& account() const { return account_; }
  std::string text() const;

  friend bool operator==(const ChangeError&, const ChangeError&) = default;

 private:
  Kind kind_;
  std::optional<agents::accounts::AccountError> account_;
  std::string detail_;
};

// The one value an add job replies with: the stored account or the reason.
using AddResult = std::expected<AgentAccount, ChangeError>;
using RemoveResult = std::expected<void, ChangeError>;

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

// The key of a pool a terminal was given; only for a pool of 2 keys or more.
struct KeyInUse {
  std::string account_label;
  uint32_t position = 0;  // counted from 1
  uint32_t keys = 0;
  friend bool operator==(const KeyInUse&, const KeyInUse&) = default;
};

// Whether the program's manifest takes an account at all (a folder, a key
// or an endpoint); none: no.
bool can_have_accounts(const agents::manifest::Manifest* manifest);

}  // namespace korvale_desktop::crew::accounts

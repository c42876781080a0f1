#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "agents/accounts/key_rotation.h"
#include "korvale-desktop/crew/accounts/accounts.h"
#include "korvale-desktop/crew/accounts/accounts_file.h"
#include "korvale-desktop/crew/manifests/manifests.h"
#include "korvale-desktop/desk/keychain_jobs/worker.h"
#include "settings_sync/local_writes.h"

// The accounts store itself, one value behind one lock. Start-up loads the
// one of the run on the system keychain and the accounts' keychain worker,
// "agent-accounts-keychain" (its own, which outlives the store); tests make
// their own with an in-memory keychain and a worker of their own.
//
//   auto store = Accounts::load(state_root, {.keychain = keychain, .worker = &worker, .wake = wake});
//   auto reply = store->add(preset, "Work", KeyPool{2, true}, {key_a, key_b});
//
// Every operation takes the lock for its whole run and returns at once: the
// keychain is reached only by the jobs queued on the worker, which take the
// lock again to apply what they found, never while calling the keychain.
namespace secrets {
class SecretStore;
}
namespace korvale_desktop::statistics::worker {
struct AccountRoots;
}

namespace korvale_desktop::crew::accounts {

// A keychain read for a launch: under way, done (with the secret, or none
// when the keychain has no such entry), or failed with the user's text.
struct Fetch {
  enum class State { Pending, Ready, Failed };
  State state = State::Pending;
  std::optional<std::string> secret;
  std::string message;
};

// What launch_key gives: the secret read (maybe none), Waiting, or the
// failure's text.
struct KeyReady {
  std::optional<std::string> secret;
};
using KeyFetch = std::variant<KeyReady, Waiting, std::string>;

class Accounts : public std::enable_shared_from_this<Accounts> {
 public:
  struct Deps {
    std::shared_ptr<secrets::SecretStore> keychain;
    desk::keychain_jobs::Worker* worker = nullptr;  // lives as long as the store
    // Called from the worker's thread once a key read has been recorded,
    // until set_wake replaces it.
    std::function<void()> wake;
    // Where the transcript folders of own-folder accounts go for the live
    // usage scan; none: nowhere.
    statistics::worker::AccountRoots* usage_roots = nullptr;
    // The manifests in force, which say what an account of a program may
    // hold (start-up's); none: the built-in ones.
    std::shared_ptr<const manifests::InForce> manifests;
  };

  // Reads both files of `state_root`.
  static std::shared_ptr<Accounts> load(const std::filesystem::path& state_root, Deps deps);

  // Reads "agent-accounts.json" again. A file that reads replaces what is in
  // memory, and a file gone since the accounts were last read or written
  // empties it; an unreadable or broken one leaves the accounts as they are
  // (and so does a missing one after that, until a save writes them back).
  void reload();
  // What the user is to be told about the accounts file as last read.
  std::optional<std::string> notice() const;
  // Replaces the wake hook (the window installs its own once it is there).
  // Any thread.
  void set_wake(std::function<void()> wake);

  Snapshot snapshot() const;
  std::optional<AgentAccount> get(std::string_view account_id) const;
  std::vector<AgentAccount> for_preset(const model::node::AgentPreset& preset) const;

  std::expected<desk::keychain_jobs::Reply<AddResult>, ChangeError> add(const model::node::AgentPreset& preset,
                                                                        const std::string& label,
                                                                        const Credential& credential,
                                                                        std::vector<std::string> secrets);
  std::expected<desk::keychain_jobs::Reply<RemoveResult>, ChangeError> remove(std::string_view account_id);

  ForLaunch for_launch(const agents::manifest::Manifest& manifest, std::optional<std::string_view> account_id,
                       std::string_view peer_id, bool remote);
  void launched(std::string_view peer_id);
  void forget(std::string_view peer_id);
  std::optional<KeyInUse> key_in_use(std::string_view peer_id) const;
  std::optional<uint32_t> key_index(std::string_view peer_id) const;
  std::optional<std::pair<uint32_t, uint32_t>> next_key(std::string_view peer_id);
  bool rotates_on_limit(std::string_view peer_id) const;
  void restore_key(std::string_view peer_id, uint32_t index);

  // The key names of an account's secrets in the keychain: none for its own
  // folder, "key0".."key<n-1>" for a pool, "token" for an endpoint.
  static std::vector<std::string> key_names(const Credential& credential);
  // The folder of an own-folder account: "accounts/<id>" in the state folder.
  std::filesystem::path folder_of(std::string_view account_id) const;

 private:
  // The store's lock, which also notes the thread that holds it: the undo
  // of a key read dropped while launch_key holds the store marks the fetch
  // on the held store instead of locking it again.
  class Lock {
   public:
    explicit Lock(const Accounts& store);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    const Accounts& store_;
    std::unique_lock<std::mutex> lock_;
  };
  bool held_here() const { return holder_.load() == std::this_thread::get_id(); }

  Accounts(std::filesystem::path root, Deps deps)
      : root_(std::move(root)), deps_(std::move(deps)), wake_hook_(deps_.wake) {}

  // Calls the wake hook, if any; never under the wake lock.
  void wake() const;

  // Store held.
  std::expected<void, ChangeError> save();
  // The first "<program>-<n>" no account holds.
  std::string free_id(std::string_view preset_key) const;
  void save_keys();
  KeyFetch launch_key(std::string_view peer_id, const std::string& account_id, const std::string& key);
  void record_fetch(std::string_view peer_id, std::string_view account_id, std::string_view key, Fetch outcome);
  void take_read(ReadAccounts read, bool at_start);
  // Reads the accounts file again when a settings-sync round wrote since
  // it was last read, so that an edit goes onto the pulled accounts, not
  // over them. Store and turn held.
  void catch_up(const settings_sync::LocalWrites& turn);

  // The keychain jobs; each takes the store again only to apply its result.
  AddResult add_job(AgentAccount account, const std::vector<std::string>& names,
                    const std::vector<std::string>& secrets);
  RemoveResult remove_job(const std::string& account_id, const std::vector<std::string>& names);
  void read_key_job(const std::string& peer_id, const std::string& account_id, const std::string& key);

  const std::filesystem::path root_;
  const Deps deps_;
  mutable std::mutex wake_mutex_;
  std::function<void()> wake_hook_;

  mutable std::mutex mutex_;
  mutable std::atomic<std::thread::id> holder_{};
  agents::accounts::AccountsDoc doc_;
  std::optional<std::string> refusal_;  // why saving must not write the file
  std::uint64_t seen_writes_ = 0;       // settings sync's local writes the accounts have seen
  bool on_file_ = true;                 // the file holds what memory holds, as last read or written
  std::optional<std::string> notice_;
  std::optional<std::string> adding_;
  std::set<std::string, std::less<>> removing_;
  agents::accounts::KeyRotation rotation_;
  struct FetchEntry {
    std::string account;
    std::string key;
    Fetch fetch;
  };
  std::map<std::string, FetchEntry, std::less<>> fetches_;
  KeysInUse keys_in_use_;
};

// The keychain name of pool key `index`: "key0", "key1", ...
std::string key_slot(uint32_t index);
// "The keychain could not be used: " and the locked explanation.
std::string locked_text();

}  // namespace korvale_desktop::crew::accounts

// The settings-sync worker's state once started, shared by its files (the
// rounds, the key's changes, the replaced versions). Internal to
// settings_sync; held under the worker's lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "korvale-desktop/cloud/sync/settings_sync.h"
#include "settings_sync/round.h"

namespace korvale_desktop::cloud::sync::detail {

struct Pending {
  std::uint64_t generation = 0;
  Change kind = Change::On;
};

struct Sync {
  std::optional<std::uint64_t> last_ok_ms;
  std::optional<std::string> problem;
  // Documents a round refused and none has taken since, with the reason.
  std::map<std::string, std::string> refused;
  bool on = false;
  std::filesystem::path state_dir;
  std::string service_url;
  std::uint64_t generation = 0;
  std::optional<Pending> pending;
  std::shared_ptr<account::Account> account;
  std::shared_ptr<secrets::SecretStore> keychain;
  std::function<void(audit::Action)> audit;
  std::function<SignedIn()> signed_in;
  std::function<void(const account::AccountError&, std::string_view)> session_refused;
  std::function<void()> reload_stores;
  std::optional<settings_sync::SyncKey> key;
  bool key_unread = true;
  // This computer's versions that lost to another computer's, until they
  // are brought back or a newer round loses them again (replaced.cpp).
  std::vector<settings_sync::KeptAside> replaced;
  // Those the sheet that owns them has not yet said.
  std::vector<settings_sync::KeptAside> untold;
  // Grows with every change of `replaced`.
  std::uint64_t replaced_changes = 0;
};

// Adds a round's lost versions to `sync`'s (only the newest copy of a
// document is offered). The worker's lock held.
void note_replaced(Sync& sync, const std::vector<settings_sync::KeptAside>& kept);

}  // namespace korvale_desktop::cloud::sync::detail

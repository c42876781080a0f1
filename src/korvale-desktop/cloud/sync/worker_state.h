// The settings-sync worker's state once started, shared by its files (the
// rounds, the key's changes, the offers). Internal to
// settings_sync; held under the worker's lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "korvale-desktop/cloud/sync/offer.h"
#include "korvale-desktop/cloud/sync/settings_sync.h"
#include "settings_sync/offers_file.h"
#include "settings_sync/round.h"

namespace korvale_desktop::cloud::sync::detail {

struct Pending {
  std::uint64_t generation = 0;
  Change kind = Change::On;
};

struct Sync {
  std::optional<std::uint64_t> last_ok_ms;
  std::optional<std::string> problem;
  // Documents the last good round refused, with the reason in the
  // sheet's words.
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
  // What the sync sheet offers (offers.cpp), until it is taken, dismissed
  // or would change nothing; kept in "sync-offers.json" with what follows.
  std::vector<Offer> offers;
  // The identities of offers dismissed, oldest first: the same version
  // kept again is not offered again.
  std::vector<std::string> dismissed;
  // Offers the sheet that owns their document has not yet said.
  std::set<std::string> untold;
  // Offers a newer version of their document took the place of, this run,
  // with the identity of the one that did: a press on one is told so.
  std::vector<std::pair<std::string, std::string>> replaced;
  // Why the offers could not be read or kept, for the sheet; none: fine.
  std::optional<std::string> offers_problem;
  // False when "sync-offers.json" could be neither read nor moved aside:
  // it is never written over.
  bool offers_writable = true;
  // Grows with every change of what is kept of the offers.
  std::uint64_t offer_changes = 0;
};

// Offers a kept version under its identity, worked out as `preview`,
// unless it was dismissed or is offered already. The worker's lock held.
void add_offer(Sync& sync, std::string id, const settings_sync::KeptAside& kept, Preview preview);

// What "sync-offers.json" keeps of the offers as they stand, and the
// offers it held, not yet worked out. The worker's lock held.
settings_sync::Offers kept_offers(const Sync& sync);
void take_kept(Sync& sync, settings_sync::LoadedOffers loaded);

}  // namespace korvale_desktop::cloud::sync::detail

// Turning sync on and off: the key's code written into the keychain, or
// removed from it, on the "settings-sync-keychain" worker, one change at a
// time in the order asked; the state changes only after the keychain has
// taken the change.
#include "diag/logging.h"
#include "korvale-desktop/desk/keychain_jobs/unfinished.h"
#include "korvale-desktop/cloud/sync/settings_sync.h"
#include "korvale-desktop/cloud/sync/worker_state.h"
#include "secrets/keychain.h"

namespace korvale_desktop::cloud::sync {

using Outcome = std::expected<void, KeyChangeError>;

// Clears the pending mark when it is still this change's: a newer change
// keeps its own.
void SyncWorker::settle(std::uint64_t generation) {
  std::lock_guard lock(mutex_);
  if (sync_ && sync_->pending && sync_->pending->generation == generation) sync_->pending.reset();
}

std::expected<ChangeReply, KeyChangeError> SyncWorker::change(Change kind, std::optional<settings_sync::SyncKey> key) {
  std::shared_ptr<secrets::SecretStore> keychain;
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    if (!sync_) return std::unexpected(KeyChangeError::not_loaded());
    keychain = sync_->keychain;
    generation = ++sync_->generation;
    sync_->pending = detail::Pending{generation, kind};
  }
  desk::keychain_jobs::Unfinished unrun([this, generation] { settle(generation); });
  return keychain_worker_->run<Outcome>([this, kind, key = std::move(key), keychain = std::move(keychain), generation,
                                         unrun = std::move(unrun)]() mutable {
    const Outcome written = write_key(*keychain, key ? std::optional(key->code()) : std::nullopt);
    unrun.disarm();
    std::function<void(audit::Action)> audit;
    {
      std::lock_guard lock(mutex_);
      if (sync_->pending && sync_->pending->generation == generation) sync_->pending.reset();
      if (written) {
        sync_->key = key;
        sync_->on = key.has_value();
        sync_->key_unread = false;
        sync_->problem.reset();
        sync_->refused.clear();
        sync_->last_ok_ms.reset();
        audit = sync_->audit;
      }
    }
    if (!written) return written;
    if (audit) audit(kind == Change::On ? audit::Action::sync_turned_on() : audit::Action::sync_turned_off());
    // This computer gives or takes its settings now, not in a minute;
    // the engine makes it wait for a round already under way. The round
    // runs on a thread of the worker, which one on its way out no longer
    // starts (and joins before its state goes).
    if (kind == Change::On && (weak_from_this().expired() || !now_.spawn("settings-sync-now", [this] { round(); }))) {
      diag::info("settings-sync", "first round left to the worker", {});
    }
    return written;
  });
}

std::expected<ChangeReply, KeyChangeError> SyncWorker::set_key(const settings_sync::SyncKey& key) {
  return change(Change::On, key);
}

std::expected<ChangeReply, KeyChangeError> SyncWorker::turn_off() { return change(Change::Off, std::nullopt); }

std::expected<void, KeyChangeError> write_key(secrets::SecretStore& keychain, const std::optional<std::string>& code) {
  if (keychain.locked()) return std::unexpected(KeyChangeError::locked());
  if (code) {
    if (auto kept = keychain.set("sync", "key", *code); !kept) {
      return std::unexpected(KeyChangeError::not_kept(std::move(kept.error())));
    }
    return {};
  }
  if (auto removed = keychain.delete_("sync", "key"); !removed) {
    return std::unexpected(KeyChangeError::not_removed(std::move(removed.error())));
  }
  return {};
}

}  // namespace korvale_desktop::cloud::sync

// Turning sync on and off: the key's code written into the keychain, or
// removed from it, on the "settings-sync-keychain" worker, one change at a
// time in the order asked; the state changes only after the keychain has
// taken the change.
#include <thread>

#include <fmt/format.h>

#include "diag/logging.h"
#include "korvale-desktop/keychain_jobs/unfinished.h"
#include "korvale-desktop/keychain_jobs/worker.h"
#include "korvale-desktop/settings_sync/settings_sync.h"
#include "korvale-desktop/settings_sync/worker_state.h"
#include "platform/sys/thread.h"
#include "secrets/keychain.h"

namespace korvale_desktop::settings_sync {
namespace {

using detail::SYNC;
using detail::SYNC_LOCK;
using Outcome = std::expected<void, std::string>;

keychain_jobs::Worker& keychain_worker() {
  static keychain_jobs::Worker* worker = new keychain_jobs::Worker("settings-sync-keychain");  // lives with the process
  return *worker;
}

// Clears the pending mark when it is still this change's: a newer change
// keeps its own.
void settle(std::uint64_t generation) {
  std::lock_guard lock(SYNC_LOCK);
  if (SYNC && SYNC->pending && SYNC->pending->generation == generation) SYNC->pending.reset();
}

std::expected<ChangeReply, std::string> change(Change kind, std::optional<account::sync::SyncKey> key) {
  std::shared_ptr<secrets::SecretStore> keychain;
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(SYNC_LOCK);
    if (!SYNC) return std::unexpected(std::string(kNotLoaded));
    keychain = SYNC->keychain;
    generation = ++SYNC->generation;
    SYNC->pending = detail::Pending{generation, kind};
  }
  keychain_jobs::Unfinished unrun([generation] { settle(generation); });
  return keychain_worker().run<Outcome>(
      [kind, key = std::move(key), keychain = std::move(keychain), generation, unrun = std::move(unrun)]() mutable {
        const Outcome written = write_key(*keychain, key ? std::optional(key->code()) : std::nullopt);
        unrun.disarm();
        std::function<void(audit::Action)> audit;
        {
          std::lock_guard lock(SYNC_LOCK);
          if (SYNC->pending && SYNC->pending->generation == generation) SYNC->pending.reset();
          if (written) {
            SYNC->key = key;
            SYNC->on = key.has_value();
            SYNC->key_unread = false;
            SYNC->problem.reset();
            SYNC->refused.clear();
            SYNC->last_ok_ms.reset();
            audit = SYNC->audit;
          }
        }
        if (!written) return written;
        if (audit) audit(kind == Change::On ? audit::Action::sync_turned_on() : audit::Action::sync_turned_off());
        // This computer gives or takes its settings now, not in a minute;
        // the engine makes it wait for a round already under way.
        if (kind == Change::On && !sys::spawn_detached("settings-sync-now", [] { round(); })) {
          diag::info("settings-sync", "first round left to the worker", {});
        }
        return written;
      });
}

}  // namespace

std::expected<ChangeReply, std::string> set_key(const account::sync::SyncKey& key) { return change(Change::On, key); }

std::expected<ChangeReply, std::string> turn_off() { return change(Change::Off, std::nullopt); }

std::expected<void, std::string> write_key(secrets::SecretStore& keychain, const std::optional<std::string>& code) {
  if (keychain.locked()) return std::unexpected(fmt::format("The keychain could not be used: {}", secrets::kLockedText));
  if (code) {
    if (auto kept = keychain.set("sync", "key", *code); !kept) {
      return std::unexpected("The sync key could not be kept in the keychain: " + kept.error().message());
    }
    return {};
  }
  if (auto removed = keychain.delete_("sync", "key"); !removed) {
    return std::unexpected("The sync key could not be removed from the keychain: " + removed.error().message());
  }
  return {};
}

}  // namespace korvale_desktop::settings_sync

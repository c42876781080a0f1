/*
 * Pairing and unpairing each run in two steps. The caller's thread checks and sets a mark under
 * the companion lock (pairing_in_progress, or the id in unpairing); a job on the keychain worker
 * then calls the keychain without the lock and takes it again to change the lists, save and clear
 * the mark. The mark turns a second request away meanwhile, and the Unfinished guard carries the
 * function that clears it for a job that does not get that far. set_allow_prompts needs no
 * keychain and does its work under the lock at once.
 */
#include "korvale-desktop/cloud/companion/pairing.h"

#include <algorithm>

#include "korvale-desktop/desk/keychain_jobs/unfinished.h"
#include "korvale-desktop/desk/keychain_jobs/worker.h"
#include "secrets/keychain.h"

namespace korvale_desktop::cloud::companion {
namespace {

constexpr std::string_view kScope = "companion";

// Without a companion URL the relay's own address serves as the page's.
std::string page_address(const Companion& c) {
  if (c.companion_url) return *c.companion_url;
  return c.relay.value_or("");
}

// On the keychain worker: store, connect, save. A secret stored for a
// pairing that then could not be connected is taken out again, so that no
// item is left that no pairing names.
std::expected<std::string, PairingError> pair_job(const std::shared_ptr<Shared>& shared,
                                                  const std::shared_ptr<secrets::SecretStore>& store,
                                                  const companion_client::seal::Pairing& pairing, PairingMeta meta,
                                                  const std::string& link, desk::keychain_jobs::Unfinished& guard,
                                                  const AuditSink& audit) {
  // For the exits before connecting. Once the flag is clear another pairing may set it, so the
  // guard is disarmed under the same lock: left armed, it could clear the flag of that newer
  // pairing.
  const auto finish = [&] {
    std::lock_guard lock(shared->mutex);
    shared->value.pairing_in_progress = false;
    guard.disarm();
  };
  if (store->locked()) {
    finish();
    return std::unexpected(PairingError::locked());
  }
  // The secret goes in before the pairing is connected and saved: a saved pairing whose secret is
  // missing is dropped by take_fetched after the next start.
  if (auto kept = store->set(kScope, meta.id, pairing.code()); !kept) {
    finish();
    return std::unexpected(PairingError::not_kept(std::move(kept.error())));
  }
  // Copied because meta is moved into connect, while the removal and the audit still need the id.
  const std::string id = meta.id;
  bool connected = false;
  {
    std::lock_guard lock(shared->mutex);
    Companion& c = shared->value;
    if (auto live = c.connect(std::move(meta), pairing)) {
      c.lives.push_back(std::move(*live));
      c.save();
      connected = true;
    }
    c.pairing_in_progress = false;
    guard.disarm();
  }
  // Done after the lock is given back, since a keychain call may block.
  if (!connected) {
    (void)store->delete_(kScope, id);
    return std::unexpected(PairingError::no_relay_answer());
  }
  if (audit) audit(audit::Action::companion_paired(id));
  return link;
}

}  // namespace

std::variant<std::string, PairReply> pair(const std::shared_ptr<Shared>& shared, AuditSink audit) {
  if (!shared) return std::string(kNotLoaded);
  if (auto why = unavailable(*shared)) return *why;
  std::unique_lock lock(shared->mutex);
  Companion& c = shared->value;
  if (c.pairing_in_progress) return std::string(kPairingAlready);
  // Pending pairings count too: five live and three waiting for the keychain already make eight.
  if (c.count() >= kMaxPairings) return std::string(kTooMany);
  if (!c.options.worker) return std::string(kNoKeychainWorker);
  auto pairing = companion_client::seal::Pairing::generate();
  if (!pairing) return pairing.error().text();
  // The id is the pairing's channel; take_fetched compares the two after a restart and drops a
  // pairing where they differ.
  PairingMeta meta{.id = pairing->channel(), .devices = {}, .created_ms = companion_client::now_ms(),
                   .allow_prompts = false, .push = std::nullopt};
  std::string link = pairing->link(page_address(c));
  // Set under the same lock as the check above, so two callers cannot both get through.
  c.pairing_in_progress = true;
  auto store = c.store;
  desk::keychain_jobs::Worker& worker = *c.options.worker;
  // The guard's function locks this same mutex, so the lock must be free before the guard exists.
  lock.unlock();
  desk::keychain_jobs::Unfinished guard([shared] {
    std::lock_guard undo(shared->mutex);
    shared->value.pairing_in_progress = false;
  });
  return worker.run<std::expected<std::string, PairingError>>(
      [shared, store, pairing = *pairing, meta = std::move(meta), link = std::move(link), guard = std::move(guard),
       audit = std::move(audit)]() mutable { return pair_job(shared, store, pairing, std::move(meta), link, guard, audit); });
}

std::variant<std::string, UnpairReply> unpair(const std::shared_ptr<Shared>& shared, const std::string& id,
                                              AuditSink audit) {
  if (!shared) return std::string(kNotLoaded);
  std::unique_lock lock(shared->mutex);
  Companion& c = shared->value;
  if (!c.options.worker) return std::string(kNoKeychainWorker);
  // The insert is check and mark in one: it reports false when the id is already in the set.
  if (!c.unpairing.insert(id).second) return std::string(kUnpairingAlready);
  auto store = c.store;
  desk::keychain_jobs::Worker& worker = *c.options.worker;
  lock.unlock();
  desk::keychain_jobs::Unfinished guard([shared, id] {
    std::lock_guard undo(shared->mutex);
    shared->value.unpairing.erase(id);
  });
  return worker.run<std::expected<void, PairingError>>(
      [shared, store, id, guard = std::move(guard), audit = std::move(audit)]() mutable
      -> std::expected<void, PairingError> {
        // Starts out as success; only a locked keychain or a failed delete replaces it. In those
        // cases the pairing stays listed and just the mark is cleared, so unpairing can be tried
        // again.
        std::expected<void, PairingError> answer;
        if (store->locked()) {
          answer = std::unexpected(PairingError::locked());
        } else if (auto deleted = store->delete_(kScope, id); !deleted) {
          answer = std::unexpected(PairingError::not_removed(std::move(deleted.error())));
        }
        std::list<Live> dropped;  // their relay threads end after the lock is given back
        {
          std::lock_guard done(shared->mutex);
          Companion& c = shared->value;
          c.unpairing.erase(id);
          if (answer) {
            for (auto at = c.lives.begin(); at != c.lives.end();) {
              // Taken before the splice, which moves the node itself into dropped: stepping on
              // from it afterwards would walk that list instead.
              auto next = std::next(at);
              if (at->meta.id == id) dropped.splice(dropped.end(), c.lives, at);
              at = next;
            }
            std::erase_if(c.pending, [&](const PairingMeta& m) { return m.id == id; });
            c.save();
          }
          guard.disarm();
        }
        if (answer && audit) audit(audit::Action::companion_unpaired(id));
        return answer;
      });
}

void set_allow_prompts(Shared& shared, const std::string& id, bool was) {
  std::lock_guard lock(shared.mutex);
  Companion& c = shared.value;
  if (Live* live = c.live(id)) {
    // Set from what the row showed, not from the stored value, so two calls with the same `was`
    // end in the same setting.
    live->meta.allow_prompts = !was;
    live->last_state.reset();
  }
  for (PairingMeta& m : c.pending) {
    if (m.id == id) m.allow_prompts = !was;
  }
  c.save();
}

}  // namespace korvale_desktop::cloud::companion

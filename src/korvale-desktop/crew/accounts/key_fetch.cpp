// Launches under an account: the key each terminal takes from its pool and
// the keychain reads a launch waits for, each read once and kept only until
// the launch has used it.
#include <fmt/format.h>

#include <system_error>

#include "korvale-desktop/crew/accounts/accounts_store.h"
#include "korvale-desktop/desk/keychain_jobs/unfinished.h"
#include "secrets/keychain.h"
#include "platform/sys/folders.h"

namespace korvale_desktop::crew::accounts {
namespace {

// This text is used in two ways: alone when the read job was dropped before finishing, and as the
// prefix to the keychain's own error in read_key_job.
constexpr std::string_view kNeverRead = "its key could not be read from the keychain";

}  // namespace

// The result is nothing for a launch without an account, Waiting while the key is read, a refusal
// text, or the launch part. The lock is held to the end, because launch_key and the key records
// rely on their caller holding it.
ForLaunch Accounts::for_launch(const agents::manifest::Manifest& manifest, std::optional<std::string_view> account_id,
                               std::string_view peer_id, bool remote) {
  if (!account_id) return std::monostate{};
  Lock lock(*this);
  const AgentAccount* found = doc_.get(*account_id);
  if (!found) return std::string("its account was removed; choose another (right-click → Account)");
  const AgentAccount account = *found;

  std::optional<std::string> secret;
  // Returns nullopt once `secret` is filled and the launch can go on; any other value is the
  // answer for_launch must return at once.
  auto take = [&](const std::string& key) -> std::optional<ForLaunch> {
    KeyFetch fetched = launch_key(peer_id, account.id, key);
    if (auto* ready = std::get_if<KeyReady>(&fetched)) {
      secret = std::move(ready->secret);
      return std::nullopt;
    }
    if (std::holds_alternative<Waiting>(fetched)) return Waiting{};
    return std::get<std::string>(std::move(fetched));
  };

  if (std::holds_alternative<agents::accounts::OwnFolder>(account.credential)) {
    if (remote) {
      return fmt::format("{} has its own folder on this computer, so it can't sign in on a remote host", account.label);
    }
  } else if (std::holds_alternative<agents::accounts::Endpoint>(account.credential)) {
    if (auto ended = take("token")) return std::move(*ended);
  } else {
    const uint32_t keys = std::get<agents::accounts::KeyPool>(account.credential).keys;
    auto entry = keys_in_use_.find(peer_id);
    uint32_t index = 0;
    // A terminal keeps its key across launches while the record still fits. With index 2 recorded,
    // a pool of 3 keeps it, but a pool cut to 2 fails 2 < 2 and takes a new one.
    if (entry != keys_in_use_.end() && entry->second.account == account.id && entry->second.index < keys) {
      index = entry->second.index;
    } else {
      // A first launch, another account, or a pool that shrank under the
      // record: the pool's next key.
      index = rotation_.take(account.id, keys);
      // Recorded before the key is read, so that the retry after Waiting asks for the same slot
      // and finds its fetch. Otherwise each retry would rotate on and replace the pending read.
      keys_in_use_.insert_or_assign(std::string(peer_id), KeyRecord{account.id, index});
      save_keys();
    }
    if (auto ended = take(key_slot(index))) return std::move(*ended);
  }

  const std::filesystem::path folder = folder_of(account.id);
  if (std::holds_alternative<agents::accounts::OwnFolder>(account.credential)) {
    if (auto made = sys::make_folders(folder, sys::kPrivateFolderMode); !made) {
      return fmt::format("the account folder can't be made: {}", made.error().text());
    }
  }
  auto part = agents::accounts::account_launch(manifest, account, folder, secret);
  if (!part) return part.error().text();
  return std::move(*part);
}

KeyFetch Accounts::launch_key(std::string_view peer_id, const std::string& account_id, const std::string& key) {
  auto found = fetches_.find(peer_id);
  if (found != fetches_.end() && found->second.account == account_id && found->second.key == key) {
    Fetch& fetch = found->second.fetch;
    switch (fetch.state) {
      case Fetch::State::Pending:
        return Waiting{};
      case Fetch::State::Ready:
        return KeyReady{fetch.secret};
      case Fetch::State::Failed: {
        // Told once: the next launch reads the keychain again.
        std::string message = std::move(fetch.message);
        // The message is moved out first, since `fetch` refers into the entry erased here.
        fetches_.erase(found);
        return message;
      }
    }
  }
  // The entry must exist before the job is queued: record_fetch discards a result that has no
  // matching pending entry, even one reported during this call.
  fetches_.insert_or_assign(std::string(peer_id), FetchEntry{account_id, key, Fetch{}});

  // Shared ownership keeps the store alive until the job and its guard are gone.
  auto self = shared_from_this();
  desk::keychain_jobs::Unfinished guard([self, peer = std::string(peer_id), account_id, key] {
    Fetch never{Fetch::State::Failed, std::nullopt, std::string(kNeverRead)};
    // Dropped unrun inside this very call, the store is held here already.
    if (self->held_here()) {
      self->record_fetch(peer, account_id, key, std::move(never));
    } else {
      Lock lock(*self);
      self->record_fetch(peer, account_id, key, std::move(never));
    }
    self->wake();
  });
  (void)deps_.worker->run<std::monostate>(
      [self, peer = std::string(peer_id), account_id, key, guard = std::move(guard)]() mutable {
        self->read_key_job(peer, account_id, key);
        // Disarmed only after the outcome is recorded, so a job that ends earlier still leaves a
        // failure instead of an entry pending forever.
        guard.disarm();
        self->wake();
        return std::monostate{};
      });
  // Also the answer if the guard has already recorded a failure; the next call reports it.
  return Waiting{};
}

// Runs on the worker. The keychain is read without the store's lock, so a slow read doesn't hold
// up other users of the store; only recording the outcome takes it.
void Accounts::read_key_job(const std::string& peer_id, const std::string& account_id, const std::string& key) {
  secrets::SecretStore& keychain = *deps_.keychain;
  Fetch outcome;
  if (keychain.locked()) {
    outcome = Fetch{Fetch::State::Failed, std::nullopt, fmt::format("its key could not be read: {}", locked_text())};
  } else if (auto read = keychain.get(account_id, key)) {
    outcome = Fetch{Fetch::State::Ready, std::move(*read), {}};
  } else {
    outcome = Fetch{Fetch::State::Failed, std::nullopt, fmt::format("{}: {}", kNeverRead, read.error().message())};
  }
  Lock lock(*this);
  record_fetch(peer_id, account_id, key, std::move(outcome));
}

// The caller holds the lock. If a terminal switches from account A to B and back, two reads for A
// may be running: the first to finish fills the entry, and the second finds it no longer pending.
void Accounts::record_fetch(std::string_view peer_id, std::string_view account_id, std::string_view key,
                            Fetch outcome) {
  auto found = fetches_.find(peer_id);
  // A read for an entry that was replaced (another account or key) or
  // dropped meanwhile is no longer wanted.
  if (found == fetches_.end() || found->second.account != account_id || found->second.key != key ||
      found->second.fetch.state != Fetch::State::Pending) {
    return;
  }
  found->second.fetch = std::move(outcome);
}

}  // namespace korvale_desktop::crew::accounts

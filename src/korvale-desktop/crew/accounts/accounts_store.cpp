/*
 * Keeps the accounts and each terminal's pool key in memory and in step with their two files.
 * Loading fills doc_ and keys_in_use_; later reads of the accounts go through take_read, which
 * decides whether the file or memory wins and sets the refusal that save obeys. Questions about a
 * terminal go from its peer id to its key record and from there to the account in doc_, and a
 * changed record is written out at once. Methods that use this state take Lock, while take_read,
 * catch_up, save and save_keys expect it held. The mutex is not recursive, so code under the lock
 * must not call a method that takes it.
 */
#include "korvale-desktop/crew/accounts/accounts_store.h"

#include <fmt/format.h>

#include <algorithm>

#include "diag/logging.h"
#include "korvale-desktop/crew/accounts/usage_roots.h"
#include "platform/sys/atomic_file.h"
#include "secrets/secret_error.h"

namespace korvale_desktop::crew::accounts {
namespace {

constexpr std::string_view kLog = "korvale_desktop::crew::accounts";

// Null for an account that is not a pool. The pointer goes into the account itself, so it holds
// only while the store stays locked and the account unchanged.
const agents::accounts::KeyPool* pool_of(const AgentAccount& account) {
  return std::get_if<agents::accounts::KeyPool>(&account.credential);
}

}  // namespace

std::string key_slot(uint32_t index) { return "key" + std::to_string(index); }

std::string locked_text() { return fmt::format("The keychain could not be used: {}", secrets::kLockedText); }

// FileKept gives its detail bare because save_refusal already supplies the full sentence, whereas
// NotSaved puts the same opening words before a plain write error.
std::string ChangeError::text() const {
  switch (kind_) {
    case Kind::NotLoaded:
      return std::string(kNotLoaded);
    case Kind::AddingAlready:
      return "An account is being added already.";
    case Kind::RemovingAlready:
      return "It is being removed already.";
    case Kind::Gone:
      return "That account is gone already.";
    case Kind::Account:
      return account_ ? account_->text() : detail_;
    case Kind::NoKeys:
      return std::string(kNoKeys);
    case Kind::NoToken:
      return std::string(kNoToken);
    case Kind::PoolShort:
      return "a key pool needs its keys";
    case Kind::EndpointShort:
      return "an endpoint needs its token";
    case Kind::FileKept:
      return detail_;
    case Kind::KeychainLocked:
      return locked_text();
    case Kind::KeysNotKept:
      return fmt::format("The keys could not be kept in the keychain: {}", detail_);
    case Kind::KeysNotRemoved:
      return fmt::format("The keys could not be removed from the keychain: {}", detail_);
    case Kind::NoFolder:
      return fmt::format("the account folder can't be made: {}", detail_);
    case Kind::NotSaved:
      return fmt::format("the accounts were not saved: {}", detail_);
  }
  return detail_;
}

// The thread is noted only after the mutex is gained, so holder_ never names a thread that is
// still waiting for it.
Accounts::Lock::Lock(const Accounts& store) : store_(store), lock_(store.mutex_) {
  store_.holder_.store(std::this_thread::get_id());
}

// The body runs before lock_ is destroyed, so the id is cleared while the mutex is still held.
// Cleared after the release, it could wipe out the id of the next holder.
Accounts::Lock::~Lock() { store_.holder_.store(std::thread::id()); }

void Accounts::set_wake(std::function<void()> wake) {
  std::lock_guard lock(wake_mutex_);
  wake_hook_ = std::move(wake);
}

// The hook is copied under the wake lock and called after it is released, so a hook may itself
// call set_wake without deadlock.
void Accounts::wake() const {
  std::function<void()> hook;
  {
    std::lock_guard lock(wake_mutex_);
    hook = wake_hook_;
  }
  if (hook) hook();
}

std::shared_ptr<Accounts> Accounts::load(const std::filesystem::path& state_root, Deps deps) {
  std::shared_ptr<Accounts> store(new Accounts(state_root, std::move(deps)));
  // Nobody else has the store yet; the lock is taken because take_read expects it.
  Lock lock(*store);
  {
    // The turn spans both the read and the count, so the count noted belongs to the text that was
    // read. The store is locked before the turn, here and in reload; keep that order.
    const auto turn = settings_sync::LocalWrites::take();
    store->take_read(read_accounts(state_root), true);
    store->seen_writes_ = turn.count();
  }
  std::optional<std::string> keys_notice;
  store->keys_in_use_ = read_keys(state_root, &keys_notice);
  // With both notices present they are joined by a space, the accounts file's first.
  if (keys_notice) store->notice_ = store->notice_ ? *store->notice_ + " " + *keys_notice : std::move(keys_notice);
  return store;
}

// A file that reads replaces memory whole. Otherwise on_file_ decides after start-up: a broken
// file is moved aside and sets it false, so the next reload, finding no file, keeps the accounts.
// Once a save has set it true again, a missing file means deletion and empties them.
void Accounts::take_read(ReadAccounts read, bool at_start) {
  using Outcome = ReadAccounts::Outcome;
  if (read.outcome == Outcome::Read) {
    doc_ = std::move(read.doc);
    for (const AgentAccount& account : doc_.accounts) watch_usage(root_, account, deps_.usage_roots);
    on_file_ = true;
  } else if (at_start || (read.outcome == Outcome::Absent && on_file_)) {
    // A file removed since (a round took a deletion from another computer)
    // takes its accounts with it.
    doc_ = {};
    on_file_ = true;
  } else {
    // A reload that fails keeps the accounts in memory: emptying them would
    // let the next save write the loss over the file and every computer's
    // copy, and leave their keys in the keychain with no account. The next
    // save writes them back.
    on_file_ = false;
  }
  // Set on every path, so a later good read lifts an earlier refusal and clears its notice.
  refusal_ = save_refusal(read);
  notice_ = std::move(read.notice);
}

void Accounts::reload() {
  Lock lock(*this);
  const auto turn = settings_sync::LocalWrites::take();
  take_read(read_accounts(root_), false);
  seen_writes_ = turn.count();
}

// An equal count skips the read. A change to the file that does not move the count is picked up by
// reload, not here.
void Accounts::catch_up(const settings_sync::LocalWrites& turn) {
  if (turn.count() == seen_writes_) return;
  take_read(read_accounts(root_), false);
  seen_writes_ = turn.count();
}

std::optional<std::string> Accounts::notice() const {
  Lock lock(*this);
  return notice_;
}

// A failure leaves doc_ as it is, so a caller that changed it first must undo the change itself.
std::expected<void, ChangeError> Accounts::save() {
  if (refusal_) return std::unexpected(ChangeError(ChangeError::Kind::FileKept, *refusal_));
  auto written = sys::write_private(root_ / kAccountsFile, accounts_text(doc_));
  if (!written) return std::unexpected(ChangeError(ChangeError::Kind::NotSaved, written.error().text()));
  // File and memory agree again, so from here a missing file counts as a deletion.
  on_file_ = true;
  return {};
}

// A failed write is logged and not returned: the records in memory go on serving this run.
void Accounts::save_keys() {
  auto written = sys::write_private(root_ / kKeysFile, keys_text(keys_in_use_));
  if (!written) diag::warn(kLog, "keys in use not saved", {{"error", written.error().text()}});
}

Snapshot Accounts::snapshot() const {
  Lock lock(*this);
  return Snapshot{true, doc_.accounts, adding_, {removing_.begin(), removing_.end()}};
}

// Returns a copy, since a pointer into doc_ could dangle once the lock is released.
std::optional<AgentAccount> Accounts::get(std::string_view account_id) const {
  Lock lock(*this);
  if (const AgentAccount* found = doc_.get(account_id)) return *found;
  return std::nullopt;
}

std::vector<AgentAccount> Accounts::for_preset(const model::node::AgentPreset& preset) const {
  Lock lock(*this);
  std::vector<AgentAccount> out;
  std::ranges::copy_if(doc_.accounts, std::back_inserter(out),
                       [&](const AgentAccount& account) { return account.preset == preset.key(); });
  return out;
}

std::vector<std::string> Accounts::key_names(const Credential& credential) {
  std::vector<std::string> names;
  if (const auto* pool = std::get_if<agents::accounts::KeyPool>(&credential)) {
    for (uint32_t i = 0; i < pool->keys; ++i) names.push_back(key_slot(i));
  } else if (std::holds_alternative<agents::accounts::Endpoint>(credential)) {
    names.emplace_back("token");
  }
  return names;
}

std::filesystem::path Accounts::folder_of(std::string_view account_id) const { return account_folder(root_, account_id); }

// A pending read stays so that its result still finds its entry, and a failed one stays so that
// its message can still be told. A ready one goes, and the secret with it.
void Accounts::launched(std::string_view peer_id) {
  Lock lock(*this);
  auto found = fetches_.find(peer_id);
  if (found != fetches_.end() && found->second.fetch.state == Fetch::State::Ready) fetches_.erase(found);
}

void Accounts::forget(std::string_view peer_id) {
  Lock lock(*this);
  if (auto found = fetches_.find(peer_id); found != fetches_.end()) fetches_.erase(found);
  if (auto found = keys_in_use_.find(peer_id); found != keys_in_use_.end()) {
    keys_in_use_.erase(found);
    save_keys();
  }
}

// Records count from 0 and the user's numbers from 1: index 1 in a pool of 3 is given as key 2 of
// 3. A pool of one gives nothing.
std::optional<KeyInUse> Accounts::key_in_use(std::string_view peer_id) const {
  Lock lock(*this);
  auto entry = keys_in_use_.find(peer_id);
  if (entry == keys_in_use_.end()) return std::nullopt;
  const AgentAccount* account = doc_.get(entry->second.account);
  const auto* pool = account ? pool_of(*account) : nullptr;
  if (!pool || pool->keys < 2) return std::nullopt;
  return KeyInUse{account->label, entry->second.index + 1, pool->keys};
}

// The raw index from 0, without a look at the account, so it also answers for a pool of one.
std::optional<uint32_t> Accounts::key_index(std::string_view peer_id) const {
  Lock lock(*this);
  auto entry = keys_in_use_.find(peer_id);
  if (entry == keys_in_use_.end()) return std::nullopt;
  return entry->second.index;
}

bool Accounts::rotates_on_limit(std::string_view peer_id) const {
  Lock lock(*this);
  auto entry = keys_in_use_.find(peer_id);
  if (entry == keys_in_use_.end()) return false;
  const AgentAccount* account = doc_.get(entry->second.account);
  const auto* pool = account ? pool_of(*account) : nullptr;
  return pool && pool->rotate_on_limit && pool->keys >= 2;
}

// Moves on from the recorded index and wraps: in a pool of 3, index 2 becomes 0 and the result is
// {1, 3}. It does not look at rotate_on_limit; that question is answered by rotates_on_limit.
std::optional<std::pair<uint32_t, uint32_t>> Accounts::next_key(std::string_view peer_id) {
  Lock lock(*this);
  auto entry = keys_in_use_.find(peer_id);
  if (entry == keys_in_use_.end()) return std::nullopt;
  const AgentAccount* account = doc_.get(entry->second.account);
  const auto* pool = account ? pool_of(*account) : nullptr;
  if (!pool || pool->keys < 2) return std::nullopt;
  const uint32_t index = rotation_.after(account->id, pool->keys, entry->second.index);
  entry->second.index = index;
  save_keys();
  return std::pair{index + 1, pool->keys};
}

// Takes an index from 0, as key_index gives it, not the number from 1 that next_key returns. The
// index is not checked against the pool's size, and an equal one saves a write.
void Accounts::restore_key(std::string_view peer_id, uint32_t index) {
  Lock lock(*this);
  auto entry = keys_in_use_.find(peer_id);
  if (entry == keys_in_use_.end() || entry->second.index == index) return;
  entry->second.index = index;
  save_keys();
}

}  // namespace korvale_desktop::crew::accounts

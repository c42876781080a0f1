/*
 * Answers keychain calls from a map, with one mutex over the items, the call log and the faults a
 * test has set. The get, set and delete calls go through one entry step that logs the call, waits
 * while the store is held and hands back the failure in force; only then do they touch the map.
 */
#include "secrets/testing/memory_store.h"

namespace secrets::testing {
namespace {

// Scope "sync" and name "key" give "sync:key", the form used both in the call log and for the
// items.
std::string key(std::string_view scope, std::string_view name) {
  std::string text(scope);
  text += ':';
  text += name;
  return text;
}

}  // namespace

// The call is logged before the wait, so a test can see a call that is still held. The wait gives
// up the mutex, which lets release() and waiting() in, and the failure is read after it, so one
// set during the hold reaches the held calls too.
std::optional<SecretError> MemorySecretStore::enter(std::unique_lock<std::mutex>& lock, std::string call) {
  calls_.push_back(std::move(call));
  ++waiting_;
  released_.wait(lock, [&] { return !held_; });
  --waiting_;
  return failure_;
}

std::expected<std::optional<std::string>, SecretError> MemorySecretStore::get(std::string_view scope,
                                                                                std::string_view name) {
  std::unique_lock lock(mutex_);
  if (auto failure = enter(lock, "get " + key(scope, name))) return std::unexpected(*failure);
  auto found = items_.find(key(scope, name));
  if (found == items_.end()) return std::optional<std::string>();
  return std::optional<std::string>(found->second);
}

std::expected<void, SecretError> MemorySecretStore::set(std::string_view scope, std::string_view name,
                                                        std::string_view secret) {
  // Comes before the entry step, so a secret that is too long is neither logged nor held, and does
  // not count towards fail_set.
  if (secret.size() > kMaxSecretBytes) return std::unexpected(SecretError::too_long());
  std::unique_lock lock(mutex_);
  if (auto failure = enter(lock, "set " + key(scope, name))) return std::unexpected(*failure);
  // With a count of 2, the next set lowers it to 1 and stores its secret; the one after reaches 0
  // and fails. A set stopped by fail_with returns earlier and is not counted.
  if (set_failure_ && --set_failure_->first == 0) {
    SecretError error = std::move(set_failure_->second);
    set_failure_.reset();
    return std::unexpected(std::move(error));
  }
  items_[key(scope, name)] = std::string(secret);
  return {};
}

std::expected<void, SecretError> MemorySecretStore::delete_(std::string_view scope, std::string_view name) {
  std::unique_lock lock(mutex_);
  if (auto failure = enter(lock, "delete " + key(scope, name))) return std::unexpected(*failure);
  items_.erase(key(scope, name));
  return {};
}

bool MemorySecretStore::locked() {
  std::lock_guard lock(mutex_);
  return locked_;
}

void MemorySecretStore::fail_with(std::optional<SecretError> error) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(error);
}

void MemorySecretStore::fail_set(size_t nth, SecretError error) {
  std::lock_guard lock(mutex_);
  // Replaces a failure still pending from an earlier call.
  set_failure_.emplace(nth, std::move(error));
}

void MemorySecretStore::set_locked(bool locked) {
  std::lock_guard lock(mutex_);
  locked_ = locked;
}

void MemorySecretStore::hold() {
  std::lock_guard lock(mutex_);
  held_ = true;
}

void MemorySecretStore::release() {
  {
    std::lock_guard lock(mutex_);
    held_ = false;
  }
  // Wakes every held call, after the mutex is free so that they can take it at once.
  released_.notify_all();
}

size_t MemorySecretStore::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

std::vector<std::string> MemorySecretStore::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::map<std::string, std::string> MemorySecretStore::items() const {
  std::lock_guard lock(mutex_);
  return items_;
}

}  // namespace secrets::testing

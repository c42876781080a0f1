#include "secrets/testing/memory_store.h"

namespace secrets::testing {
namespace {

std::string key(std::string_view scope, std::string_view name) {
  std::string text(scope);
  text += ':';
  text += name;
  return text;
}

}  // namespace

std::expected<std::optional<std::string>, SecretError> MemorySecretStore::get(std::string_view scope,
                                                                                std::string_view name) {
  std::lock_guard lock(mutex_);
  if (failure_) return std::unexpected(*failure_);
  auto found = items_.find(key(scope, name));
  if (found == items_.end()) return std::optional<std::string>();
  return std::optional<std::string>(found->second);
}

std::expected<void, SecretError> MemorySecretStore::set(std::string_view scope, std::string_view name,
                                                        std::string_view secret) {
  if (secret.size() > kMaxSecretBytes) return std::unexpected(SecretError::too_long());
  std::lock_guard lock(mutex_);
  if (failure_) return std::unexpected(*failure_);
  items_[key(scope, name)] = std::string(secret);
  return {};
}

std::expected<void, SecretError> MemorySecretStore::delete_(std::string_view scope, std::string_view name) {
  std::lock_guard lock(mutex_);
  if (failure_) return std::unexpected(*failure_);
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

void MemorySecretStore::set_locked(bool locked) {
  std::lock_guard lock(mutex_);
  locked_ = locked;
}

std::map<std::string, std::string> MemorySecretStore::items() const {
  std::lock_guard lock(mutex_);
  return items_;
}

}  // namespace secrets::testing

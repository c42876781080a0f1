#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "secrets/keychain.h"

// A SecretStore kept in memory, for the tests of components that keep
// secrets: the same answers as the keychain (TooLong over 2,560 bytes, a
// missing item is none and deletes fine), and a failure a test can make it
// give.
namespace secrets::testing {

class MemorySecretStore final : public SecretStore {
 public:
  std::expected<std::optional<std::string>, SecretError> get(std::string_view scope, std::string_view name) override;
  std::expected<void, SecretError> set(std::string_view scope, std::string_view name, std::string_view secret) override;
  std::expected<void, SecretError> delete_(std::string_view scope, std::string_view name) override;
  bool locked() override;

  // Every operation but locked() gives this error until it is cleared.
  void fail_with(std::optional<SecretError> error);
  void set_locked(bool locked);
  // The items as "scope:name" → secret, to check what a component kept.
  std::map<std::string, std::string> items() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string> items_;
  std::optional<SecretError> failure_;
  bool locked_ = false;
};

}  // namespace secrets::testing

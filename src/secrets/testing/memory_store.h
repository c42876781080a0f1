#pragma once

#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "secrets/keychain.h"

// A SecretStore kept in memory, for the tests of components that keep
// secrets: the same answers as the keychain (TooLong over 2,560 bytes, a
// missing item is none and deletes fine), and what a test can make it do: a
// failure of every call or of one write, a locked keychain, and a keychain
// that does not answer until the test lets it.
namespace secrets::testing {

class MemorySecretStore final : public SecretStore {
 public:
  std::expected<std::optional<std::string>, SecretError> get(std::string_view scope, std::string_view name) override;
  std::expected<void, SecretError> set(std::string_view scope, std::string_view name, std::string_view secret) override;
  std::expected<void, SecretError> delete_(std::string_view scope, std::string_view name) override;
  bool locked() override;

  // Every operation but locked() gives this error until it is cleared.
  void fail_with(std::optional<SecretError> error);
  // The `nth` set from now (1 for the next one) gives `error`; the others
  // work.
  void fail_set(size_t nth, SecretError error);
  void set_locked(bool locked);
  // Until release(), every call but locked() waits, as a keychain that does
  // not answer; waiting() tells how many calls wait now.
  void hold();
  void release();
  size_t waiting() const;
  // The calls made, in order, as "get scope:name", "set scope:name" or
  // "delete scope:name" (never a secret).
  std::vector<std::string> calls() const;
  // The items as "scope:name" → secret, to check what a component kept.
  std::map<std::string, std::string> items() const;

 private:
  // Records the call, waits while held, and gives the failure it is to
  // give, if any. Takes the lock held.
  std::optional<SecretError> enter(std::unique_lock<std::mutex>& lock, std::string call);

  mutable std::mutex mutex_;
  std::condition_variable released_;
  std::map<std::string, std::string> items_;
  std::optional<SecretError> failure_;
  std::optional<std::pair<size_t, SecretError>> set_failure_;  // sets still to go, then the error
  bool locked_ = false;
  bool held_ = false;
  size_t waiting_ = 0;
  std::vector<std::string> calls_;
};

}  // namespace secrets::testing

#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "account/client.h"
#include "account/error.h"

// Where the session token lives (the system keychain) and the account that
// keeps and drops it. The token goes only into the store and into the
// "authorization" header; nothing here logs it.
namespace account {

class SessionStore {
 public:
  virtual ~SessionStore() = default;
  virtual std::expected<std::optional<std::string>, AccountError> get() = 0;
  virtual std::expected<void, AccountError> set(std::string_view session) = 0;
  // A missing session counts as removed.
  virtual std::expected<void, AccountError> delete_() = 0;
  // Whether the keychain can be used now.
  virtual std::expected<void, AccountError> available() = 0;
  virtual bool locked() = 0;
};

// "session@{base}#{device id}": one item per service address and installation.
std::string session_entry_name(std::string_view base, std::string_view device_id);

// The session in the system keychain, under the service "korvale" and the
// entry name as it stands.
class Keychain final : public SessionStore {
 public:
  explicit Keychain(std::string entry) : entry_(std::move(entry)) {}
  std::expected<std::optional<std::string>, AccountError> get() override;
  std::expected<void, AccountError> set(std::string_view session) override;
  std::expected<void, AccountError> delete_() override;
  std::expected<void, AccountError> available() override;
  bool locked() override;

  const std::string& entry() const { return entry_; }

 private:
  std::string entry_;
};

class Account {
 public:
  Account(Client client, std::unique_ptr<SessionStore> store) : client_(std::move(client)), store_(std::move(store)) {}

  const Client& client() const { return client_; }
  SessionStore& store() { return *store_; }

  std::expected<void, AccountError> keep_session(std::string_view session);
  // Drops the stored session, runs `forget` under the same lock (the
  // kept profile), then tells the service outside the lock; a failure to
  // tell it is logged by its reason only.
  std::expected<void, AccountError> sign_out(std::string_view device_id,
                                             const std::function<void()>& forget = {});

  // The lock every read and write of the stored session is made under, and
  // the count of replacements and removals.
  std::unique_lock<std::mutex> lock() { return std::unique_lock(mutex_); }
  std::uint64_t changes() const { return changes_.load(); }
  // Under lock() only.
  void count_change() { changes_.fetch_add(1); }

 private:
  Client client_;
  std::unique_ptr<SessionStore> store_;
  std::mutex mutex_;
  std::atomic<std::uint64_t> changes_{0};
};

}  // namespace account

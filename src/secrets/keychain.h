#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "secrets/platform_store.h"
#include "secrets/secret_error.h"

// Every secret of the desktop lives in the system keychain, reached here and
// only here. Items live under the service "korvale" and are named by a scope
// and a name ("companion" and a pairing id, "sync" and "key"):
//
//   secrets::Keychain keychain;
//   if (auto stored = keychain.set("sync", "key", code); !stored) show(stored.error().message());
//   auto code = keychain.get("sync", "key");   // the text, none, or a SecretError
//
// Every call may block on D-Bus; call from a background thread. The process
// opens the credential store once and shares it between threads; a thread
// that waits for another thread's open or locked check waits at most 10 s.
// A store whose service broke under a request is opened again at once and
// the request made once more (a keyring daemon that restarted).
// Nothing here logs, and no secret ever appears in an error.
namespace secrets {

inline constexpr std::string_view kServiceName = "korvale";

// Text secrets by scope and name. A seam: components that keep secrets take
// a SecretStore, and their tests hand them the one kept in memory
// (secrets/testing/memory_store.h).
class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // None when there is no such item.
  virtual std::expected<std::optional<std::string>, SecretError> get(std::string_view scope, std::string_view name) = 0;
  // Creates or replaces the item; a secret over kMaxSecretBytes is TooLong.
  virtual std::expected<void, SecretError> set(std::string_view scope, std::string_view name, std::string_view secret) = 0;
  // A missing item counts as removed.
  virtual std::expected<void, SecretError> delete_(std::string_view scope, std::string_view name) = 0;
  // Whether the keychain is locked, answered from a cache at most 2 s old.
  virtual bool locked() = 0;
};

// The system keychain. Holds nothing: every Keychain uses the one store of
// the process.
class Keychain final : public SecretStore {
 public:
  std::expected<std::optional<std::string>, SecretError> get(std::string_view scope, std::string_view name) override;
  std::expected<void, SecretError> set(std::string_view scope, std::string_view name, std::string_view secret) override;
  std::expected<void, SecretError> delete_(std::string_view scope, std::string_view name) override;
  bool locked() override;
};

// The item (service, user) of the process's store, opening the store when
// it is not open and may be tried again. For item names outside the
// scope:name scheme (the account's session).
std::expected<Entry, SecretError> entry(std::string_view service, std::string_view user);

// Whether the store can be opened, under the 60 s rule for trying again.
std::expected<void, SecretError> keychain_status();
// The same under the 2 s rule, and the default collection not locked: the
// check before a user-started action.
std::expected<void, SecretError> keychain_ready();
// Whether the default collection is locked, reused for 2 s; yes when another
// thread's check does not end within 10 s.
bool keychain_locked();

// The error for a failure of the store on an entry this thread built. A
// platform failure drops the store, unless another thread has opened a newer
// one since.
SecretError keychain_error(const StoreFailure& failure);

// Runs `op` on the item (service, user) of the process's store. When the
// service broke under it (a keyring daemon that ended or restarted: a
// platform failure), the store is dropped and `op` runs once more on a store
// opened afresh, so a daemon that is back serves the request; only then is
// the failure the caller's.
template <class Op>
auto on_entry(std::string_view service, std::string_view user, const Op& op)
    -> std::expected<typename std::invoke_result_t<const Op&, const Entry&>::value_type, SecretError> {
  for (int attempt = 0;; ++attempt) {
    auto item = entry(service, user);
    if (!item) return std::unexpected(item.error());
    auto done = op(*item);
    if (done) {
      if constexpr (std::is_void_v<typename decltype(done)::value_type>) {
        return {};
      } else {
        return std::move(*done);
      }
    }
    SecretError error = keychain_error(done.error());
    if (attempt == 0 && done.error().kind == StoreFailure::Kind::Platform) continue;
    return std::unexpected(std::move(error));
  }
}

}  // namespace secrets

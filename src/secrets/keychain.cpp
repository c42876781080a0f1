/*
 * Keeps text secrets as items of one credential store shared by the threads of the process, and
 * turns store failures into errors for the caller. A Keychain call builds the item name and hands
 * a small operation to on_entry, which gets an item from entry and runs the operation on it. When
 * that fails, keychain_error picks the error and, for a platform failure, drops the store
 * generation that entry noted. Both must therefore run on the same thread, in that order.
 */
#include "secrets/keychain.h"

#include <cstdint>
#include <string>

#include "secrets/retry.h"

namespace secrets {
namespace {

using Store = retry::Retry<PlatformStore>;

Store& store() {
  static Store instance(open_platform, retry::steady_now);
  return instance;
}

retry::Checked<bool>& locked_answer() {
  // Locked is the safe guess when the service does not answer in time.
  static retry::Checked<bool> instance(locked_now, true, retry::steady_now);
  return instance;
}

// The generation of the store this thread last built an entry from, so a
// failure on an old store does not drop the newer one.
thread_local uint64_t entry_open = 0;

std::string entry_name(std::string_view scope, std::string_view name) {
  std::string text(scope);
  text += ':';
  text += name;
  return text;
}

}  // namespace

std::expected<Entry, SecretError> entry(std::string_view service, std::string_view user) {
  auto opened = store().get_with_open(false);
  if (!opened) return std::unexpected(SecretError::unavailable(no_service_text(opened.error().text)));
  // Overwritten by each successful call on this thread, so a failure must reach keychain_error
  // before the thread builds another entry; otherwise the drop names the wrong generation.
  entry_open = opened->generation;
  return Entry(opened->store, std::string(service), std::string(user));
}

std::expected<void, SecretError> keychain_status() {
  auto opened = store().get_with_open(false);
  if (!opened) return std::unexpected(SecretError::unavailable(no_service_text(opened.error().text)));
  return {};
}

std::expected<void, SecretError> keychain_ready() {
  auto opened = store().get_with_open(true);
  if (!opened) return std::unexpected(SecretError::unavailable(no_service_text(opened.error().text)));
  // Asked afresh, not through locked_answer, so a keychain unlocked a moment ago is not refused on
  // a remembered answer. The open comes first because locked_now also says false when no service
  // answers.
  if (locked_now()) return std::unexpected(SecretError::unavailable(kLockedText));
  return {};
}

bool keychain_locked() { return locked_answer().get(); }

SecretError keychain_error(const StoreFailure& failure) {
  switch (failure.kind) {
    case StoreFailure::Kind::Platform:
      store().drop(entry_open, failure);
      return SecretError::refused(failure.text);
    case StoreFailure::Kind::NoDefaultStore:
      // An error from opening the store wins; the fixed text serves a store that opens but has no
      // default collection.
      if (auto status = keychain_status(); !status) return status.error();
      return SecretError::unavailable(kNoServiceText);
    case StoreFailure::Kind::NoSuchItem:
    case StoreFailure::Kind::NoAnswer:
    case StoreFailure::Kind::Other:
      break;
  }
  return SecretError::refused(failure.text);
}

std::expected<std::optional<std::string>, SecretError> Keychain::get(std::string_view scope, std::string_view name) {
  return on_entry(kServiceName, entry_name(scope, name),
                  [](const Entry& item) -> std::expected<std::optional<std::string>, StoreFailure> {
    auto secret = item.read_password();
    if (secret) return std::optional<std::string>(std::move(*secret));
    // Absence is a success with an empty optional, so on_entry returns it without calling
    // keychain_error.
    if (secret.error().kind == StoreFailure::Kind::NoSuchItem) return std::optional<std::string>();
    return std::unexpected(secret.error());
  });
}

std::expected<void, SecretError> Keychain::set(std::string_view scope, std::string_view name, std::string_view secret) {
  // Counted in bytes before the store is opened: 2560 pass, 2561 are refused and the old item
  // stays.
  if (secret.size() > kMaxSecretBytes) return std::unexpected(SecretError::too_long());
  return on_entry(kServiceName, entry_name(scope, name),
                  [&](const Entry& item) { return item.set_password(std::string(secret)); });
}

std::expected<void, SecretError> Keychain::delete_(std::string_view scope, std::string_view name) {
  return on_entry(kServiceName, entry_name(scope, name), [](const Entry& item) -> std::expected<void, StoreFailure> {
    auto removed = item.delete_password();
    if (removed || removed.error().kind == StoreFailure::Kind::NoSuchItem) return {};
    return std::unexpected(removed.error());
  });
}

bool Keychain::locked() { return keychain_locked(); }

}  // namespace secrets

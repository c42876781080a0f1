/*
 * Keeps the session token in the system keychain and ends a session both on this computer and at
 * the service. Keychain runs each item operation as a callback on its one entry and treats a
 * missing item as an ordinary result. Account makes its writes under one mutex and raises the
 * change counter before touching the store.
 */
#include "account/session.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "account/sign_in.h"
#include "platform/errors/try.h"
#include "secrets/keychain.h"

namespace account {

std::string session_entry_name(std::string_view base, std::string_view device_id) {
  return fmt::format("session@{}#{}", base, device_id);
}

std::expected<std::optional<std::string>, AccountError> Keychain::get() {
  auto read = secrets::on_entry(secrets::kServiceName, entry_,
                                [](const secrets::Entry& item) -> std::expected<std::optional<std::string>, secrets::StoreFailure> {
                                  auto secret = item.read_password();
                                  if (secret) return std::optional<std::string>(std::move(*secret));
                                  // No item is a successful empty result, so a caller can tell
                                  // "signed out" from a keychain that failed.
                                  if (secret.error().kind == secrets::StoreFailure::Kind::NoSuchItem) {
                                    return std::optional<std::string>();
                                  }
                                  return std::unexpected(secret.error());
                                });
  return TRY(std::move(read));
}

std::expected<void, AccountError> Keychain::set(std::string_view session) {
  auto stored = secrets::on_entry(secrets::kServiceName, entry_,
                                  [&](const secrets::Entry& item) { return item.set_password(std::string(session)); });
  TRY(std::move(stored));
  return {};
}

std::expected<void, AccountError> Keychain::delete_() {
  auto removed = secrets::on_entry(secrets::kServiceName, entry_,
                                   [](const secrets::Entry& item) -> std::expected<void, secrets::StoreFailure> {
                                     auto gone = item.delete_password();
                                     if (gone || gone.error().kind == secrets::StoreFailure::Kind::NoSuchItem) return {};
                                     return std::unexpected(gone.error());
                                   });
  TRY(std::move(removed));
  return {};
}

std::expected<void, AccountError> Keychain::available() {
  TRY(secrets::keychain_ready());
  return {};
}

bool Keychain::locked() { return secrets::keychain_locked(); }

std::expected<void, AccountError> Account::keep_session(std::string_view session) {
  auto guard = lock();
  // Counted before the write, so the number rises even when the store then refuses the token.
  count_change();
  return store_->set(session);
}

std::expected<void, AccountError> Account::sign_out(std::string_view device_id, const std::function<void()>& forget) {
  std::optional<std::string> session;
  {
    auto guard = lock();
    count_change();
    // Read before the delete, because remove_device still needs the token afterwards. A failed
    // read or delete returns early: `forget` does not run and the service is not told.
    session = TRY(store_->get());
    TRY(store_->delete_());
    // The mutex is held and not recursive, so `forget` must not call lock(), keep_session or
    // sign_out.
    if (forget) forget();
  }
  if (session) {
    // The local session is already gone, so a failure here still leaves sign_out a success.
    if (auto removed = remove_device(client_, *session, device_id); !removed) {
      spdlog::warn("this computer was not removed from the account reason={:?}", removed.error().reason());
    }
  }
  return {};
}

}  // namespace account

/*
 * Keeps the last refused session under a mutex until one caller takes it, reads the keychain for a
 * stored session, and picks this computer's name from its environment.
 */
#include "korvale-desktop/cloud/sign_in/sheet/signed_in.h"

#include <utility>

#include "platform/text/utf8.h"

namespace korvale_desktop::cloud::sign_in {

void SignInState::session_refused(std::string_view session) {
  std::lock_guard lock(refused_mutex_);
  // A newer refusal replaces one not yet taken.
  refused_ = std::string(session);
}

std::optional<std::string> SignInState::take_refused() {
  std::lock_guard lock(refused_mutex_);
  // Reading and clearing happen under one lock, so two callers never take the same refusal.
  return std::exchange(refused_, std::nullopt);
}

void SignInState::note_refusal(const account::AccountError& error, std::string_view session) {
  if (error.kind == account::AccountError::Kind::NotSignedIn) session_refused(session);
}

std::uint8_t read_signed_in(account::Account& account) {
  if (account.store().locked()) return 2;
  std::expected<std::optional<std::string>, account::AccountError> stored;
  {
    auto guard = account.lock();
    stored = account.store().get();
  }
  // A failed read is 2, kept apart from 0, which means no session is stored.
  if (!stored) return 2;
  return stored->has_value() ? 1 : 0;
}

std::string device_name(const std::function<const char*(const char* name)>& lookup) {
  for (const char* name : {"COMPUTERNAME", "HOSTNAME"}) {
    const char* value = lookup(name);
    if (value != nullptr && text::is_valid_utf8(value)) return value;
  }
  return "This computer";
}

}  // namespace korvale_desktop::cloud::sign_in

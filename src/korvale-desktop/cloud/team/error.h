#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "account/error.h"

// Why an organisation action was not done: nobody is signed in, the
// keychain could not be read, or the service refused or could not be
// reached; text() is the sentence the team sheet shows.
//
//   auto done = team->sso_off();
//   if (!done && done.error().kind() == TeamError::Kind::SignedOut) ...;
//   show(done.error().text());   // "Sign in first (bottom left) to use an organisation."
namespace korvale_desktop::cloud::team {

inline constexpr std::string_view kSignInFirst = "Sign in first (bottom left) to use an organisation.";
inline constexpr std::string_view kKeychainUnread = "The keychain could not be read: ";

class TeamError {
 public:
  enum class Kind : std::uint8_t {
    SignedOut,  // kSignInFirst
    Keychain,   // the keychain's words, after kKeychainUnread
    Account,    // the account call's error
  };

  static TeamError signed_out() { return TeamError(Kind::SignedOut); }
  // `text` begins with kKeychainUnread.
  static TeamError keychain(std::string text) {
    TeamError e(Kind::Keychain);
    e.keychain_ = std::move(text);
    return e;
  }
  static TeamError account(account::AccountError error) {
    TeamError e(Kind::Account);
    e.account_ = std::move(error);
    return e;
  }

  Kind kind() const { return kind_; }
  // The account call's error, for Account.
  const std::optional<account::AccountError>& account_error() const { return account_; }
  std::string text() const {
    switch (kind_) {
      case Kind::SignedOut:
        return std::string(kSignInFirst);
      case Kind::Keychain:
        return keychain_;
      case Kind::Account:
        break;
    }
    return account_ ? account_->message() : std::string();
  }

  friend bool operator==(const TeamError&, const TeamError&) = default;

 private:
  explicit TeamError(Kind kind) : kind_(kind) {}
  Kind kind_;
  std::string keychain_;
  std::optional<account::AccountError> account_;
};

inline TeamError to_error(std::type_identity<TeamError>, account::AccountError error) {
  return TeamError::account(std::move(error));
}

}  // namespace korvale_desktop::cloud::team

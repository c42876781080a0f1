#pragma once

#include <string>
#include <string_view>
#include <type_traits>

#include "platform/http/failure.h"
#include "secrets/secret_error.h"

// The one error of every call to the cloud service and of the session
// store. Its message is shown to users unchanged; log records carry only
// its short reason label, never the message.
namespace account {

struct AccountError {
  enum class Kind {
    Unreachable,      // no answer: the HTTP client's description
    Service,          // the service's own "error" text, or its status described here
    BadAnswer,        // an answer this version cannot read
    NotSignedIn,      // a session request answered 401
    KeychainFailed,   // the keychain refused to keep or give the session
    NoKeychain,       // the keychain cannot be used at all
    NameUnsupported,  // the service has no name endpoint
  };

  Kind kind = Kind::BadAnswer;
  std::string detail;

  static AccountError unreachable(std::string detail) { return {Kind::Unreachable, std::move(detail)}; }
  static AccountError service(std::string message) { return {Kind::Service, std::move(message)}; }
  static AccountError bad_answer() { return {Kind::BadAnswer, {}}; }
  static AccountError not_signed_in() { return {Kind::NotSignedIn, {}}; }
  static AccountError keychain_failed(std::string detail) { return {Kind::KeychainFailed, std::move(detail)}; }
  static AccountError no_keychain(std::string detail) { return {Kind::NoKeychain, std::move(detail)}; }
  static AccountError name_unsupported() { return {Kind::NameUnsupported, {}}; }

  std::string message() const;
  // "offline", "refused by the service", "malformed answer", "signed out",
  // "keychain" or "not supported".
  std::string_view reason() const;

  friend bool operator==(const AccountError&, const AccountError&) = default;
};

// A keychain failure as the account reports it.
AccountError secret_error(const secrets::SecretError& error);

// TRY converts a keychain failure so.
inline AccountError to_error(std::type_identity<AccountError>, const secrets::SecretError& error) {
  return secret_error(error);
}

// A call that brought no answer: the HTTP client's words (TRY converts).
inline AccountError to_error(std::type_identity<AccountError>, const http::Failure& failure) {
  return AccountError::unreachable(failure.text());
}

}  // namespace account

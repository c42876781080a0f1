#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "secrets/secret_error.h"

// Why the keychain work of pairing or unpairing a device did not go
// through: a locked keychain, one that did not take or let go of the
// pairing's secret, or a relay gone before the pairing connected; text()
// is the sentence the companion sheet shows.
//
//   if (!answer) show(answer.error().text());   // "no relay"
namespace korvale_desktop::cloud::companion {

inline constexpr std::string_view kLockedKeychain =
    "The keychain could not be used: it is locked: unlock it (for example in Passwords and Keys, or KWallet), then "
    "try again";
inline constexpr std::string_view kNotKept = "The pairing could not be kept in the keychain: ";
inline constexpr std::string_view kNotRemoved = "The pairing could not be removed from the keychain: ";
inline constexpr std::string_view kNoRelayAnswer = "no relay";

class PairingError {
 public:
  enum class Kind : std::uint8_t {
    Locked,         // kLockedKeychain
    NotKept,        // kNotKept and the keychain's error
    NotRemoved,     // kNotRemoved and the keychain's error
    NoRelayAnswer,  // kNoRelayAnswer: the secret was taken out again
  };

  static PairingError locked() { return PairingError(Kind::Locked, std::nullopt); }
  static PairingError not_kept(secrets::SecretError cause) { return PairingError(Kind::NotKept, std::move(cause)); }
  static PairingError not_removed(secrets::SecretError cause) {
    return PairingError(Kind::NotRemoved, std::move(cause));
  }
  static PairingError no_relay_answer() { return PairingError(Kind::NoRelayAnswer, std::nullopt); }

  Kind kind() const { return kind_; }
  // The keychain's error, for NotKept and NotRemoved.
  const std::optional<secrets::SecretError>& cause() const { return cause_; }
  std::string text() const {
    switch (kind_) {
      case Kind::Locked:
        return std::string(kLockedKeychain);
      case Kind::NotKept:
        return std::string(kNotKept) + cause_->message();
      case Kind::NotRemoved:
        return std::string(kNotRemoved) + cause_->message();
      case Kind::NoRelayAnswer:
        break;
    }
    return std::string(kNoRelayAnswer);
  }

  friend bool operator==(const PairingError&, const PairingError&) = default;

 private:
  PairingError(Kind kind, std::optional<secrets::SecretError> cause) : kind_(kind), cause_(std::move(cause)) {}
  Kind kind_;
  std::optional<secrets::SecretError> cause_;
};

}  // namespace korvale_desktop::cloud::companion

#pragma once

#include <cstddef>
#include <string>

// The error of every keychain operation. Its message is shown to users as it
// stands, so the texts are fixed; the detail is the credential store's own
// wording or one of ours, never a secret.
namespace secrets {

inline constexpr size_t kMaxSecretBytes = 2560;

struct SecretError {
  enum class Kind {
    TooLong,      // the secret is over kMaxSecretBytes
    Unavailable,  // the keychain cannot be used at all: no service, locked, no answer
    Refused,      // the keychain answered one request with an error
  };

  Kind kind = Kind::Refused;
  std::string detail;  // empty for TooLong

  static SecretError too_long() { return {Kind::TooLong, {}}; }
  static SecretError unavailable(std::string detail) { return {Kind::Unavailable, std::move(detail)}; }
  static SecretError refused(std::string detail) { return {Kind::Refused, std::move(detail)}; }

  std::string message() const;

  friend bool operator==(const SecretError&, const SecretError&) = default;
};

// What callers read when the store cannot be opened (a remembered failure or
// a time-out adds its text after a colon) and when its collection is locked.
inline constexpr const char* kNoServiceText =
    "no Secret Service is running (install and unlock GNOME Keyring or KWallet)";
inline constexpr const char* kLockedText =
    "it is locked: unlock it (for example in Passwords and Keys, or KWallet), then try again";

// kNoServiceText, then ": " and `error` when it is not empty.
std::string no_service_text(const std::string& error);

}  // namespace secrets

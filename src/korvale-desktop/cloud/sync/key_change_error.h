#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "secrets/secret_error.h"

// Why turning sync on or off was not done: the worker was never started,
// the keychain is locked, or it did not take or let go of the key; text()
// is the sentence the sync sheet shows.
//
//   auto reply = sync->turn_off();
//   if (!reply) show(reply.error().text());   // "sync is not loaded"
namespace korvale_desktop::cloud::sync {

inline constexpr std::string_view kNotLoaded = "sync is not loaded";

class KeyChangeError {
 public:
  enum class Kind : std::uint8_t {
    NotLoaded,   // kNotLoaded
    Locked,      // "The keychain could not be used: ..." with the locked keychain's words
    NotKept,     // the keychain's error on keeping the key
    NotRemoved,  // the keychain's error on removing it
  };

  static KeyChangeError not_loaded() { return KeyChangeError(Kind::NotLoaded, std::nullopt); }
  static KeyChangeError locked() { return KeyChangeError(Kind::Locked, std::nullopt); }
  static KeyChangeError not_kept(secrets::SecretError cause) { return KeyChangeError(Kind::NotKept, std::move(cause)); }
  static KeyChangeError not_removed(secrets::SecretError cause) {
    return KeyChangeError(Kind::NotRemoved, std::move(cause));
  }

  Kind kind() const { return kind_; }
  // The keychain's error, for NotKept and NotRemoved.
  const std::optional<secrets::SecretError>& cause() const { return cause_; }
  std::string text() const {
    switch (kind_) {
      case Kind::NotLoaded:
        return std::string(kNotLoaded);
      case Kind::Locked:
        return std::string("The keychain could not be used: ") + secrets::kLockedText;
      case Kind::NotKept:
        return "The sync key could not be kept in the keychain: " + cause_->message();
      case Kind::NotRemoved:
        break;
    }
    return "The sync key could not be removed from the keychain: " + cause_->message();
  }

  friend bool operator==(const KeyChangeError&, const KeyChangeError&) = default;

 private:
  KeyChangeError(Kind kind, std::optional<secrets::SecretError> cause) : kind_(kind), cause_(std::move(cause)) {}
  Kind kind_;
  std::optional<secrets::SecretError> cause_;
};

}  // namespace korvale_desktop::cloud::sync

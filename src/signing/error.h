#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

// Why a signed document did not open, a document was not sealed or a file's
// digest was not taken: its kind, for callers that tell cases apart, and
// what the words name.
namespace signing {

class Error {
 public:
  enum class Kind : std::uint8_t {
    NotSigned,       // "not a signed {tag} document": bad shape, tag, base64, or no string kid
    UnknownKey,      // "signed with an unknown key ({kid})"
    Mismatch,        // "the signature does not match"
    NoKeyId,         // "the payload names no key id (\"kid\")"
    KeyUnusable,     // "the signing key could not be loaded"
    SigningFailed,   // "signing failed"
    NoRandom,        // "no random bytes for a new key"
    FileUnreadable,  // "{path}: {reason}"
  };

  static Error not_signed(std::string tag) { return Error(Kind::NotSigned, std::move(tag), {}); }
  static Error unknown_key(std::string kid) { return Error(Kind::UnknownKey, std::move(kid), {}); }
  static Error mismatch() { return Error(Kind::Mismatch, {}, {}); }
  static Error no_key_id() { return Error(Kind::NoKeyId, {}, {}); }
  static Error key_unusable() { return Error(Kind::KeyUnusable, {}, {}); }
  static Error signing_failed() { return Error(Kind::SigningFailed, {}, {}); }
  static Error no_random() { return Error(Kind::NoRandom, {}, {}); }
  static Error file_unreadable(std::string path, std::string reason) {
    return Error(Kind::FileUnreadable, std::move(path), std::move(reason));
  }

  Kind kind() const { return kind_; }
  // The tag, the key id or the path the text names; empty for the rest.
  const std::string& subject() const { return subject_; }
  // The text the user reads, as the kinds above show it.
  std::string text() const;

  friend bool operator==(const Error&, const Error&) = default;

 private:
  Error(Kind kind, std::string subject, std::string reason)
      : kind_(kind), subject_(std::move(subject)), reason_(std::move(reason)) {}

  Kind kind_;
  std::string subject_;
  std::string reason_;  // FileUnreadable: the system's words
};

// TRY into a function that still passes its errors up as text.
inline std::string to_error(std::type_identity<std::string>, const Error& error) { return error.text(); }

}  // namespace signing

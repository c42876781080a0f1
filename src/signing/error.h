#pragma once

#include <cstdint>
#include <optional>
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

// Why a signed document of one kind was not taken: its signature (the
// error above, as it is), or a payload that opened but does not read as the
// document. `lead` is the sentence the reader's reason follows ("the update
// manifest is not valid").
class DocumentError {
 public:
  enum class Kind : std::uint8_t { Signature, Payload };

  static DocumentError signature(Error error) { return DocumentError(std::move(error)); }
  static DocumentError payload(std::string lead, std::string reason) {
    return DocumentError(std::move(lead), std::move(reason));
  }

  Kind kind() const { return signature_ ? Kind::Signature : Kind::Payload; }
  // The signing error, for Signature.
  const std::optional<Error>& signing_error() const { return signature_; }
  // The signing error's text, or "{lead}: {reason}".
  std::string text() const;

  friend bool operator==(const DocumentError&, const DocumentError&) = default;

 private:
  explicit DocumentError(Error error) : signature_(std::move(error)) {}
  DocumentError(std::string lead, std::string reason) : lead_(std::move(lead)), reason_(std::move(reason)) {}
  std::optional<Error> signature_;
  std::string lead_;
  std::string reason_;
};

// TRY carries a refused signature as the document's error.
inline DocumentError to_error(std::type_identity<DocumentError>, Error error) {
  return DocumentError::signature(std::move(error));
}

}  // namespace signing

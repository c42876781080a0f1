/*
 * Turns a signing error into the sentence the user reads, chosen by its kind and filled with the
 * tag, key id or path kept as its subject. A document error passes on the text of the signature
 * error it holds, or else joins its lead and reason.
 */
#include "signing/error.h"

#include <fmt/format.h>

namespace signing {

std::string Error::text() const {
  switch (kind_) {
    case Kind::NotSigned:
      return fmt::format("not a signed {} document", subject_);
    case Kind::UnknownKey:
      return fmt::format("signed with an unknown key ({})", subject_);
    case Kind::Mismatch:
      return "the signature does not match";
    case Kind::NoKeyId:
      return "the payload names no key id (\"kid\")";
    case Kind::KeyUnusable:
      return "the signing key could not be loaded";
    case Kind::SigningFailed:
      return "signing failed";
    case Kind::NoRandom:
      return "no random bytes for a new key";
    case Kind::FileUnreadable:
      return fmt::format("{}: {}", subject_, reason_);
  }
  // The named kinds have all returned above; this gives the function a value for anything else.
  return subject_;
}

std::string DocumentError::text() const {
  if (signature_) return signature_->text();
  return fmt::format("{}: {}", lead_, reason_);
}

}  // namespace signing

/*
 * Turns an error's kind and detail into the sentence a user reads, and builds the detail for a
 * store that cannot be opened.
 */
#include "secrets/secret_error.h"

#include <fmt/format.h>

namespace secrets {

std::string SecretError::message() const {
  switch (kind) {
    case Kind::TooLong:
      return fmt::format("a secret is at most {} bytes", kMaxSecretBytes);
    case Kind::Unavailable:
      return fmt::format("the keychain is not available: {}", detail);
    case Kind::Refused:
      return fmt::format("the keychain refused: {}", detail);
  }
  // Reached only when the kind is none of the three enumerators.
  return detail;
}

std::string no_service_text(const std::string& error) {
  if (error.empty()) return kNoServiceText;
  return fmt::format("{}: {}", kNoServiceText, error);
}

}  // namespace secrets

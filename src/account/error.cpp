/*
 * Turns an AccountError into the sentence for users and the short label for logs, and sorts
 * keychain failures into the two keychain kinds. Both texts are chosen by the kind alone; the
 * detail appears only in the sentence.
 */
#include "account/error.h"

#include <fmt/format.h>

namespace account {

// A Service error is its detail unchanged, so whoever makes one must pass a complete sentence.
std::string AccountError::message() const {
  switch (kind) {
    case Kind::Unreachable: return fmt::format("Korvale could not reach its service: {}", detail);
    case Kind::Service: return detail;
    case Kind::BadAnswer: return "the service sent an answer this version does not understand";
    case Kind::NotSignedIn: return "you are not signed in";
    case Kind::KeychainFailed: return fmt::format("the sign-in could not be kept in the system keychain: {}", detail);
    case Kind::NoKeychain: return fmt::format("Signing in needs the system keychain: {}", detail);
    case Kind::NameUnsupported: return "your name can't be changed yet: the service doesn't offer it";
  }
  // Reached only by a value outside the enum. The switch has no default, so compilers can warn
  // when a new kind is not handled.
  return {};
}

std::string_view AccountError::reason() const {
  switch (kind) {
    case Kind::Unreachable: return "offline";
    case Kind::Service: return "refused by the service";
    case Kind::BadAnswer: return "malformed answer";
    case Kind::NotSignedIn: return "signed out";
    case Kind::KeychainFailed:
    case Kind::NoKeychain: return "keychain";
    case Kind::NameUnsupported: return "not supported";
  }
  return {};
}

// Unavailable means no keychain to use at all; the other kinds, and any unlisted value, mean that
// this one operation failed.
AccountError secret_error(const secrets::SecretError& error) {
  using K = secrets::SecretError::Kind;
  switch (error.kind) {
    case K::Unavailable: return AccountError::no_keychain(error.detail);
    case K::TooLong: return AccountError::keychain_failed(error.message());
    case K::Refused: return AccountError::keychain_failed(error.detail);
  }
  return AccountError::keychain_failed(error.message());
}

}  // namespace account

#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>

#include "signing/error.h"

// Signed documents: a payload and an Ed25519 signature in one JSON envelope,
// opened only with a key this build trusts. The tag names what kind of
// document it is and is part of what is signed, so a signature made for one
// kind never passes for another.
//
//   {"signed":"server","payload":"<base64>","signature":"<base64 of 64 bytes>"}
//
// The signature covers "korvale-signed\0" + tag + "\0" + payload bytes; the
// payload is JSON whose string member "kid" names the signing key.
//
//   auto payload = signing::open(text, signing::Keyring::built_in(), "server");
//   if (!payload) show(payload.error().text());   // "the signature does not match"
namespace signing {

using PublicKey = std::array<std::uint8_t, 32>;

// Trusted public keys by key id. The built-in ring holds the keys this build
// was configured with (none unless the build names some, and then nothing
// opens); tests make rings of their own.
class Keyring {
 public:
  Keyring() = default;
  static const Keyring& built_in();

  void add(std::string kid, PublicKey key) { keys_.insert_or_assign(std::move(kid), key); }
  const PublicKey* find(std::string_view kid) const;
  bool empty() const { return keys_.empty(); }

 private:
  std::map<std::string, PublicKey, std::less<>> keys_;
};

// The payload of a signed document of kind `tag`; refused as NotSigned,
// UnknownKey or Mismatch.
std::expected<std::string, Error> open(std::string_view text, const Keyring& keyring, std::string_view tag);

// Signing, for the build's own manifests and for tests. The key is the
// 32-byte Ed25519 seed; the payload must already carry its "kid".
std::expected<std::string, Error> seal(std::string_view payload, std::string_view tag,
                                       const std::array<std::uint8_t, 32>& private_seed);

// A fresh key pair, for tests and for a build without a signing key of its
// own (the seed never leaves the build folder).
struct KeyPair {
  std::array<std::uint8_t, 32> seed{};
  PublicKey public_key{};
};
std::expected<KeyPair, Error> generate();
// The public half of a seed.
std::expected<PublicKey, Error> public_of(const std::array<std::uint8_t, 32>& seed);

}  // namespace signing

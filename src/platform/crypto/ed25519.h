#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "platform/crypto/error.h"

// Ed25519 (RFC 8032) with raw keys: the 32-byte private seed, the 32-byte
// public key and 64-byte signatures.
namespace crypto::ed25519 {

using Seed = std::array<std::uint8_t, 32>;
using PublicKey = std::array<std::uint8_t, 32>;
inline constexpr std::size_t kSignatureBytes = 64;

// The public half of a seed.
std::expected<PublicKey, Error> public_of(const Seed& seed);
// The 64-byte signature of `message`.
std::expected<std::string, Error> sign(const Seed& seed, std::string_view message);
// Whether `signature` is the key's over `message`; a key that is no point
// of the curve verifies nothing.
bool verify(const PublicKey& key, std::string_view message, std::string_view signature);

}  // namespace crypto::ed25519

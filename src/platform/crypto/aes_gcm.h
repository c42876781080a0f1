#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "platform/crypto/error.h"

// AES-GCM on byte strings with a 12-byte nonce and a 16-byte tag: a 16-byte
// key is AES-128, a 32-byte one AES-256.
//
//   auto sealed = crypto::gcm_seal(key, nonce, name, bytes);   // ciphertext, then tag
//   auto plain = crypto::gcm_open(key, nonce, name, *sealed);
namespace crypto {

inline constexpr std::size_t kGcmNonceBytes = 12;
inline constexpr std::size_t kGcmTagBytes = 16;
// The longest plaintext one nonce may seal: 2^36 - 32 bytes.
inline constexpr std::uint64_t kGcmMaxPlaintext = (std::uint64_t{1} << 36) - 32;

// The ciphertext followed by the tag. Refused: a key or nonce of another
// size, a plaintext longer than kGcmMaxPlaintext, or OpenSSL failing.
std::expected<std::string, Error> gcm_seal(std::string_view key, std::string_view nonce, std::string_view aad,
                                           std::string_view plain);

// The plaintext, handed out only once the tag matched (compared in constant
// time). Every failure reads alike ("the sealed bytes do not open"), so a
// refusal says nothing of why.
std::expected<std::string, Error> gcm_open(std::string_view key, std::string_view nonce, std::string_view aad,
                                           std::string_view sealed);

}  // namespace crypto

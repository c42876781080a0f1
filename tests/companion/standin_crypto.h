#pragma once

// What the stand-ins need of cryptography, on OpenSSL directly and written
// apart from the product's own code, so that the two check each other.
#include <optional>
#include <string>

namespace companion_standin {

// Base64url without padding; decoding throws std::runtime_error on text
// that is not base64url.
std::string b64url_encode(const std::string& bytes);
std::string b64url_decode(std::string text);

std::string hmac_sha256(const std::string& key, const std::string& data);
// HKDF-SHA256 (RFC 5869) of at most 32 bytes: one block of Expand. An
// empty salt is the RFC's default (HMAC pads it to zeros).
std::string hkdf_sha256(const std::string& salt, const std::string& ikm, const std::string& info, size_t length);

// AES-256-GCM with a 16-byte tag after the ciphertext; none when the tag
// does not verify.
std::string gcm256_seal(const std::string& key, const std::string& nonce, const std::string& aad,
                        const std::string& plain);
std::optional<std::string> gcm256_open(const std::string& key, const std::string& nonce, const std::string& aad,
                                       const std::string& sealed);

std::string random_bytes(size_t n);

}  // namespace companion_standin

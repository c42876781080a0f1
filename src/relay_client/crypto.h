#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The few OpenSSL primitives sealing and Web Push are built from, on byte
// strings. Inputs are never too long for them here (a frame, a push body).
namespace relay_client::crypto {

std::string sha256(std::string_view data);
std::string hmac_sha256(std::string_view key, std::string_view data);

// RFC 5869.
std::string hkdf_extract(std::string_view salt, std::string_view input);
std::string hkdf_expand(std::string_view prk, std::string_view info, size_t length);

// AES-GCM with a 12-byte nonce and a 16-byte tag; a 16-byte key is AES-128,
// a 32-byte one AES-256. seal gives the ciphertext followed by the tag; open
// checks the tag before it gives anything.
std::string gcm_seal(std::string_view key, std::string_view nonce, std::string_view aad, std::string_view plain);
std::optional<std::string> gcm_open(std::string_view key, std::string_view nonce, std::string_view aad,
                                    std::string_view sealed);

// Overwrites a secret before its memory goes back.
void wipe(std::string& secret);
void wipe(std::span<uint8_t> secret);

}  // namespace relay_client::crypto

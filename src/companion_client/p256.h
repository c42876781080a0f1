#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/crypto/sha256.h"

// P-256 arithmetic for Web Push on OpenSSL's BIGNUM and EC_POINT: scalars
// and points as big-endian bytes, ECDH, and ECDSA with the deterministic
// nonce of RFC 6979 (OpenSSL 3.0 draws its nonces at random).
namespace companion_client::p256 {

using Scalar = std::array<uint8_t, 32>;

// True when 0 < scalar < n, the group order.
bool valid_scalar(const Scalar& scalar);

// The public point of a scalar, uncompressed: 0x04, X, Y (65 bytes).
std::string public_point(const Scalar& scalar);

// A SEC1 point on the curve, not at infinity, as 65 uncompressed bytes:
// read from the uncompressed form, the compressed forms (0x02, 0x03) or the
// compact form of x alone (0x05, y the smaller of its two values).
std::optional<std::string> read_point(std::string_view sec1);

// The x coordinate (32 bytes) of scalar times point; the point must have
// come from read_point.
std::string ecdh(const Scalar& scalar, std::string_view uncompressed_point);

// RFC 6979 section 3.2 for P-256 and SHA-256: the nonce for a digest.
Scalar deterministic_nonce(const Scalar& key, const crypto::Sha256Digest& digest);

// ECDSA over SHA-256 of `message` with that nonce: r then s, 64 bytes.
std::string sign(const Scalar& key, std::string_view message);

}  // namespace companion_client::p256

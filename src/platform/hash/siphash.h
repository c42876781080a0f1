// SipHash over a byte string with a 128-bit key, in the c-d variant asked
// for: c compression rounds per 8-byte word, d finalisation rounds.
// The accessibility ids use SipHash-1-3 with a zero key; the reference
// variant is SipHash-2-4.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace hash {

struct SipKey {
  uint64_t k0 = 0;  // the key's first 8 bytes, little-endian
  uint64_t k1 = 0;
};

uint64_t siphash(std::span<const std::byte> data, SipKey key, int c_rounds, int d_rounds);

inline uint64_t siphash13(std::span<const std::byte> data, SipKey key = {}) { return siphash(data, key, 1, 3); }

}  // namespace hash

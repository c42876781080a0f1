#include "usage/sample/key_hash.h"

#include <string>

namespace usage {
namespace {

constexpr uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct State {
  uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }

  void compress(uint64_t m) {
    v3 ^= m;
    round();
    v0 ^= m;
  }
};

uint64_t load_le(const unsigned char* p, size_t n) {
  uint64_t m = 0;
  for (size_t i = 0; i < n; ++i) m |= static_cast<uint64_t>(p[i]) << (8 * i);
  return m;
}

}  // namespace

uint64_t siphash13(uint64_t k0, uint64_t k1, std::span<const unsigned char> bytes) {
  State s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
          k1 ^ 0x7465646279746573ULL};
  const size_t whole = bytes.size() & ~size_t{7};
  for (size_t i = 0; i < whole; i += 8) s.compress(load_le(bytes.data() + i, 8));
  const uint64_t last = load_le(bytes.data() + whole, bytes.size() - whole) | (static_cast<uint64_t>(bytes.size()) << 56);
  s.compress(last);
  s.v2 ^= 0xff;
  s.round();
  s.round();
  s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

uint64_t key_hash(std::string_view text) {
  std::string fed(text);
  fed.push_back('\xFF');
  return siphash13(0, 0, {reinterpret_cast<const unsigned char*>(fed.data()), fed.size()});
}

uint64_t key_hash(std::string_view first, std::string_view second) {
  std::string fed;
  fed.reserve(first.size() + second.size() + 2);
  fed.append(first);
  fed.push_back('\xFF');
  fed.append(second);
  fed.push_back('\xFF');
  return siphash13(0, 0, {reinterpret_cast<const unsigned char*>(fed.data()), fed.size()});
}

}  // namespace usage

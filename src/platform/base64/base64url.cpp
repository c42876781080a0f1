/*
 * Writes and reads unpadded base64 in the URL-safe alphabet. Encoding takes three bytes at a time
 * and then a shorter tail; decoding shifts six bits per character into a buffer and takes a byte
 * out whenever eight are there.
 */
#include "platform/base64/base64url.h"

#include <array>
#include <cstdint>

namespace base64 {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

constexpr std::array<int8_t, 256> make_values() {
  std::array<int8_t, 256> values{};
  values.fill(-1);
  for (size_t k = 0; k < kAlphabet.size(); ++k) values[static_cast<uint8_t>(kAlphabet[k])] = static_cast<int8_t>(k);
  return values;
}
constexpr auto kValues = make_values();

}  // namespace

std::string encode_url(std::string_view bytes) {
  std::string out;
  // Rounded up to the exact length: 1, 2 and 3 bytes need 2, 3 and 4 characters.
  out.reserve((bytes.size() * 4 + 2) / 3);
  size_t k = 0;
  for (; k + 3 <= bytes.size(); k += 3) {
    const uint32_t v = static_cast<uint8_t>(bytes[k]) << 16 | static_cast<uint8_t>(bytes[k + 1]) << 8 |
                       static_cast<uint8_t>(bytes[k + 2]);
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
    out += kAlphabet[v & 63];
  }
  const size_t rest = bytes.size() - k;
  if (rest == 1) {
    const uint32_t v = static_cast<uint8_t>(bytes[k]) << 16;
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
  } else if (rest == 2) {
    const uint32_t v = static_cast<uint8_t>(bytes[k]) << 16 | static_cast<uint8_t>(bytes[k + 1]) << 8;
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
  }
  return out;
}

// After the loop, count is 0, 2 or 4 unused bits. "Zm8" ends in 60 (binary 111100), whose low two
// bits are zero, and reads as "fo"; "Zm9" ends in 61, leaves a 1 behind and is refused, so no two
// texts give the same bytes.
std::optional<std::string> decode_url(std::string_view text) {
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() * 3 / 4);
  uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    const int8_t v = kValues[static_cast<uint8_t>(c)];
    if (v < 0) return std::nullopt;
    bits = bits << 6 | static_cast<uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>(bits >> count & 0xff);
    }
  }
  // What is left carries no data and must be zero.
  if ((bits & ((1u << count) - 1)) != 0) return std::nullopt;
  return out;
}

}  // namespace base64

#include "platform/crypto/hkdf.h"

#include <cstdlib>

#include "platform/crypto/hmac.h"
#include "platform/crypto/wipe.h"

namespace crypto {

std::string hkdf_extract(std::string_view salt, std::string_view input) {
  static const std::string kZeros(32, '\0');
  return hmac_sha256(salt.empty() ? std::string_view(kZeros) : salt, input);
}

std::string hkdf_expand(std::string_view prk, std::string_view info, std::size_t length) {
  // The block counter is one byte: a longer output would repeat blocks.
  if (length > kHkdfMaxLength) std::abort();
  std::string out;
  std::string block;
  std::string input;
  for (unsigned counter = 1; out.size() < length; ++counter) {
    input = block;
    input += info;
    input += static_cast<char>(counter);
    block = hmac_sha256(prk, input);
    out += block;
  }
  wipe(block);
  wipe(input);
  // The unused tail of the last block is as secret as the rest.
  wipe(std::span(reinterpret_cast<std::uint8_t*>(out.data()) + length, out.size() - length));
  out.resize(length);
  return out;
}

std::string hkdf_sha256(std::string_view input, std::string_view salt, std::string_view info, std::size_t length) {
  std::string prk = hkdf_extract(salt, input);
  std::string out = hkdf_expand(prk, info, length);
  wipe(prk);
  return out;
}

}  // namespace crypto

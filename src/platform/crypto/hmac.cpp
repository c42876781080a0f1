/*
 * Computes the tag in one OpenSSL call and aborts if that fails or the length is not 32, so
 * callers have no error to handle.
 */
#include "platform/crypto/hmac.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdlib>

namespace crypto {

std::string hmac_sha256(std::string_view key, std::string_view data) {
  std::string out(32, '\0');
  unsigned int length = 0;
  if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
            data.size(), reinterpret_cast<unsigned char*>(out.data()), &length) ||
      length != out.size()) {
    std::abort();
  }
  return out;
}

}  // namespace crypto

/*
 * Both overloads clear the bytes in place through OpenSSL and leave the length unchanged.
 */
#include "platform/crypto/wipe.h"

#include <openssl/crypto.h>

namespace crypto {

void wipe(std::string& secret) { OPENSSL_cleanse(secret.data(), secret.size()); }
void wipe(std::span<std::uint8_t> secret) { OPENSSL_cleanse(secret.data(), secret.size()); }

}  // namespace crypto

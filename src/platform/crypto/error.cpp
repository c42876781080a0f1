/*
 * Turns OpenSSL's error queue into one message; the oldest code must be read before the queue is
 * cleared.
 */
#include "platform/crypto/error.h"

#include <openssl/err.h>

#include <fmt/format.h>

namespace crypto {

Error Error::from_openssl(std::string_view doing) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return Error(fmt::format("{} failed", doing));
  char reason[256];
  ERR_error_string_n(code, reason, sizeof reason);
  return Error(fmt::format("{}: {}", doing, reason));
}

}  // namespace crypto

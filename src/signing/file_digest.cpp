/*
 * Hashes a file through the crypto layer and turns a failure into a FileUnreadable error with the
 * path and the system's words for the error code.
 */
#include "signing/file_digest.h"

#include <cstring>

#include "platform/crypto/sha256.h"

namespace signing {

std::expected<std::string, Error> file_sha256(const std::filesystem::path& path) {
  auto digest = crypto::file_sha256_hex(path);
  if (!digest) return std::unexpected(Error::file_unreadable(path.string(), std::strerror(digest.error().code())));
  return std::move(*digest);
}

}  // namespace signing

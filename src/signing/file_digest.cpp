#include "signing/file_digest.h"

#include <cstring>

#include <fmt/format.h>

#include "platform/crypto/sha256.h"

namespace signing {

std::expected<std::string, std::string> file_sha256(const std::filesystem::path& path) {
  auto digest = crypto::file_sha256_hex(path);
  if (!digest) return std::unexpected(fmt::format("{}: {}", path.string(), std::strerror(digest.error().code())));
  return std::move(*digest);
}

}  // namespace signing

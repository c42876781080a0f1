#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/sys/error.h"

// SHA-256, for what is stored or compared by its digest (the audit chain,
// signed manifests, patch ids, socket names). A digest cannot fail short of
// memory running out, which ends the process as any allocation failure does.
namespace crypto {

using Sha256Digest = std::array<std::uint8_t, 32>;

// A digest fed piece by piece.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view bytes);
  // The digest of all that was fed; feed nothing after it.
  Sha256Digest finish();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

Sha256Digest sha256(std::string_view bytes);

// The digest as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

// The digest of a file's contents as 64 lower-case hexadecimal digits; the
// error is errno's from opening or reading it.
std::expected<std::string, sys::Error> file_sha256_hex(const std::filesystem::path& path);

}  // namespace crypto

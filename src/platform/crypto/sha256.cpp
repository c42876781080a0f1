/*
 * Computes SHA-256 through OpenSSL's EVP digest interface, fed in pieces and finished once. The
 * whole-buffer, hexadecimal and file forms are all built on that one class. An EVP call that fails
 * ends the process, so callers see errors only from opening or reading a file.
 */
#include "platform/crypto/sha256.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/sys/fd.h"
#include "platform/text/hex.h"

namespace crypto {

struct Sha256::Context {
  EVP_MD_CTX* ctx = nullptr;
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
  context_->ctx = EVP_MD_CTX_new();
  if (context_->ctx == nullptr || EVP_DigestInit_ex(context_->ctx, EVP_sha256(), nullptr) != 1) std::abort();
}

// Defined here because destroying the unique_ptr needs Context to be a complete type.
Sha256::~Sha256() { EVP_MD_CTX_free(context_->ctx); }

void Sha256::update(std::string_view bytes) {
  if (EVP_DigestUpdate(context_->ctx, bytes.data(), bytes.size()) != 1) std::abort();
}

Sha256Digest Sha256::finish() {
  Sha256Digest digest{};
  unsigned int size = 0;
  // The size check holds OpenSSL to filling the whole 32-byte array.
  if (EVP_DigestFinal_ex(context_->ctx, digest.data(), &size) != 1 || size != digest.size()) std::abort();
  return digest;
}

Sha256Digest sha256(std::string_view bytes) {
  Sha256 digest;
  digest.update(bytes);
  return digest.finish();
}

std::string sha256_hex(std::string_view bytes) { return text::to_hex(sha256(bytes)); }

std::expected<std::string, sys::Error> file_sha256_hex(const std::filesystem::path& path) {
  sys::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(sys::Error::last("open " + path.string()));
  Sha256 digest;
  char buffer[8192];
  for (;;) {
    // A read may return less than asked, so only its n bytes are fed. Read in full chunks, a
    // 1,000,000-byte file takes 122 of 8192 bytes and one of 576.
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    // A signal that came before any byte was read is no failure; the same read is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(sys::Error::last("read " + path.string()));
    if (n == 0) break;
    digest.update(std::string_view(buffer, static_cast<size_t>(n)));
  }
  return text::to_hex(digest.finish());
}

}  // namespace crypto

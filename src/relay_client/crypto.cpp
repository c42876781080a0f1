/*
 * Thin wrappers turn OpenSSL's pointer-and-length calls into functions on byte strings. Each
 * output string is sized first and then written in place. HKDF is built from the HMAC function
 * here, and sealing and opening run the same sequence of cipher steps, with the tag as the last 16
 * bytes. A failing HMAC or cipher call aborts the process; an input too short for a tag, or a tag
 * that does not match, comes back as an empty optional instead.
 */
#include "relay_client/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <memory>

namespace relay_client::crypto {
namespace {

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
unsigned char* bytes(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

// Frees the cipher context on each return path, the refused open included.
struct CipherFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

// Each size other than 16 selects AES-256, which reads 32 key bytes, so callers must pass exactly
// 16 or 32.
const EVP_CIPHER* gcm_for(std::string_view key) { return key.size() == 16 ? EVP_aes_128_gcm() : EVP_aes_256_gcm(); }

// Failures of these calls mean no memory or a broken library: the
// sealing paths cannot go on either way.
[[noreturn]] void broken() { std::abort(); }

}  // namespace

std::string sha256(std::string_view data) {
  std::string out(SHA256_DIGEST_LENGTH, '\0');
  SHA256(bytes(data), data.size(), bytes(out));
  return out;
}

std::string hmac_sha256(std::string_view key, std::string_view data) {
  std::string out(SHA256_DIGEST_LENGTH, '\0');
  unsigned int length = 0;
  if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), bytes(data), data.size(), bytes(out), &length)) {
    broken();
  }
  return out;
}

std::string hkdf_extract(std::string_view salt, std::string_view input) {
  // No salt is a salt of zeros as long as the hash.
  static const std::string kZeros(SHA256_DIGEST_LENGTH, '\0');
  return hmac_sha256(salt.empty() ? std::string_view(kZeros) : salt, input);
}

// Each 32-byte block is the HMAC of the previous block, info and a one-byte counter from 1. A
// length of 42 takes two rounds, 64 bytes, cut to 42. The counter allows 255 blocks, so length
// must not exceed 8160.
std::string hkdf_expand(std::string_view prk, std::string_view info, size_t length) {
  std::string out;
  std::string block;
  for (unsigned char counter = 1; out.size() < length; ++counter) {
    // Empty in the first round, so that block covers only info and the counter.
    std::string input = block;
    input += info;
    input += static_cast<char>(counter);
    block = hmac_sha256(prk, input);
    out += block;
  }
  out.resize(length);
  return out;
}

// A nonce must never be used twice with the same key: GCM then loses both secrecy and
// authenticity.
std::string gcm_seal(std::string_view key, std::string_view nonce, std::string_view aad, std::string_view plain) {
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) broken();
  // Room for the tag after the ciphertext, which is as long as the plaintext: 5 bytes give 21,
  // with the tag at offset 5.
  std::string out(plain.size() + 16, '\0');
  int n = 0;
  int tail = 0;
  // The order matters: the cipher is chosen first, then the nonce length, and only then are key
  // and nonce set. A null output marks the aad as authenticated but not encrypted, and the tag
  // exists only after the final step.
  if (EVP_EncryptInit_ex(ctx.get(), gcm_for(key), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(nonce)) != 1 ||
      (!aad.empty() && EVP_EncryptUpdate(ctx.get(), nullptr, &n, bytes(aad), static_cast<int>(aad.size())) != 1) ||
      EVP_EncryptUpdate(ctx.get(), bytes(out), &n, bytes(plain), static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), bytes(out) + n, &tail) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, bytes(out) + plain.size()) != 1) {
    broken();
  }
  return out;
}

std::optional<std::string> gcm_open(std::string_view key, std::string_view nonce, std::string_view aad,
                                    std::string_view sealed) {
  // Exactly 16 bytes is a sealed empty text and still goes through the tag check.
  if (sealed.size() < 16) return std::nullopt;
  const std::string_view cipher = sealed.substr(0, sealed.size() - 16);
  // A copy, because the control call takes a pointer to non-const data.
  std::string tag(sealed.substr(cipher.size()));
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) broken();
  std::string out(cipher.size(), '\0');
  int n = 0;
  int tail = 0;
  if (EVP_DecryptInit_ex(ctx.get(), gcm_for(key), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(nonce)) != 1 ||
      (!aad.empty() && EVP_DecryptUpdate(ctx.get(), nullptr, &n, bytes(aad), static_cast<int>(aad.size())) != 1) ||
      EVP_DecryptUpdate(ctx.get(), bytes(out), &n, bytes(cipher), static_cast<int>(cipher.size())) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, tag.data()) != 1) {
    broken();
  }
  // The final step compares the tag (in constant time); nothing is handed
  // out when it differs.
  if (EVP_DecryptFinal_ex(ctx.get(), bytes(out) + n, &tail) != 1) {
    // The update above has already written plaintext here that the tag did not confirm, so it is
    // erased before the memory is freed.
    wipe(out);
    return std::nullopt;
  }
  return out;
}

// OPENSSL_cleanse is used because a plain memset before a free may be optimized away. The size
// stays the same; only the bytes are overwritten.
void wipe(std::string& secret) { OPENSSL_cleanse(secret.data(), secret.size()); }
void wipe(std::span<uint8_t> secret) { OPENSSL_cleanse(secret.data(), secret.size()); }

}  // namespace relay_client::crypto

/*
 * Seals and opens byte strings with AES-GCM through OpenSSL. Both directions choose the cipher by
 * key size, feed the associated data first and the text second, and finish with the tag, an order
 * GCM requires. Each call has its own context, freed on every return path, so nothing is shared
 * between calls but OpenSSL's error queue.
 */
#include "platform/crypto/aes_gcm.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>
#include <memory>

#include "platform/crypto/wipe.h"

namespace crypto {
namespace {

// OpenSSL takes int lengths: long inputs go through in pieces.
constexpr std::size_t kPiece = std::size_t{1} << 30;

struct CipherFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

const unsigned char* bytes_of(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
unsigned char* bytes_of(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

// A null result means the key size is not supported; a 24-byte key, though valid for AES, ends up
// there too.
const EVP_CIPHER* cipher_for(std::string_view key) {
  if (key.size() == 16) return EVP_aes_128_gcm();
  if (key.size() == 32) return EVP_aes_256_gcm();
  return nullptr;
}

// Feeds `in` through the cipher in pieces; `out` null for associated data.
using Update = int (*)(EVP_CIPHER_CTX*, unsigned char*, int*, const unsigned char*, int);
// An empty `in` makes no call at all and succeeds. GCM gives out as many bytes as it takes in, so
// another length counts as failure; for associated data there is no output to compare.
bool update(EVP_CIPHER_CTX* context, Update step, unsigned char* out, std::string_view in) {
  for (std::size_t done = 0; done < in.size();) {
    const std::size_t piece = std::min(kPiece, in.size() - done);
    int len = 0;
    if (step(context, out == nullptr ? nullptr : out + done, &len, bytes_of(in) + done, static_cast<int>(piece)) != 1 ||
        (out != nullptr && static_cast<std::size_t>(len) != piece)) {
      return false;
    }
    done += piece;
  }
  return true;
}

}  // namespace

// The caller must never use a nonce twice with the same key: GCM then loses both its secrecy and
// its protection against forgery. Nothing here can notice a repeat.
std::expected<std::string, Error> gcm_seal(std::string_view key, std::string_view nonce, std::string_view aad,
                                           std::string_view plain) {
  const EVP_CIPHER* cipher = cipher_for(key);
  if (cipher == nullptr) return std::unexpected(Error("sealing: the key is neither 16 nor 32 bytes"));
  // OpenSSL gets only a pointer and reads its default of 12 bytes, so a shorter nonce would be
  // read past its end.
  if (nonce.size() != kGcmNonceBytes) return std::unexpected(Error("sealing: the nonce is not 12 bytes"));
  if (plain.size() > kGcmMaxPlaintext) return std::unexpected(Error("sealing: too long for one nonce"));
  CipherContext context(EVP_CIPHER_CTX_new());
  if (!context || EVP_EncryptInit_ex(context.get(), cipher, nullptr, bytes_of(key), bytes_of(nonce)) != 1 ||
      !update(context.get(), EVP_EncryptUpdate, nullptr, aad)) {
    return std::unexpected(Error::from_openssl("sealing"));
  }
  // Room for the tag is made up front. It can be fetched only after the final step, which itself
  // writes nothing in GCM.
  std::string out(plain.size() + kGcmTagBytes, '\0');
  int len = 0;
  if (!update(context.get(), EVP_EncryptUpdate, bytes_of(out), plain) ||
      EVP_EncryptFinal_ex(context.get(), bytes_of(out) + plain.size(), &len) != 1 || len != 0 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kGcmTagBytes),
                          bytes_of(out) + plain.size()) != 1) {
    wipe(out);
    return std::unexpected(Error::from_openssl("sealing"));
  }
  return out;
}

std::expected<std::string, Error> gcm_open(std::string_view key, std::string_view nonce, std::string_view aad,
                                           std::string_view sealed) {
  // The queue is emptied because from_openssl() reports the oldest entry, and a leftover from here
  // would be blamed on a later call.
  const auto refused = [] {
    ERR_clear_error();
    return std::unexpected(Error("the sealed bytes do not open"));
  };
  const EVP_CIPHER* cipher = cipher_for(key);
  // The size check must precede the subtraction below, which would wrap around for fewer than 16
  // bytes. Exactly 16 is valid: a tag over an empty plaintext.
  if (cipher == nullptr || nonce.size() != kGcmNonceBytes || sealed.size() < kGcmTagBytes) return refused();
  const std::string_view ciphertext = sealed.substr(0, sealed.size() - kGcmTagBytes);
  // OpenSSL's setter takes a non-const pointer; it only reads.
  std::string tag(sealed.substr(ciphertext.size()));
  CipherContext context(EVP_CIPHER_CTX_new());
  if (!context || EVP_DecryptInit_ex(context.get(), cipher, nullptr, bytes_of(key), bytes_of(nonce)) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kGcmTagBytes), tag.data()) != 1 ||
      !update(context.get(), EVP_DecryptUpdate, nullptr, aad)) {
    return refused();
  }
  std::string plain(ciphertext.size(), '\0');
  int len = 0;
  // The update already writes plaintext, but only the final step compares the tag. Until that
  // succeeds the bytes are unproven, so on failure they are wiped and not returned.
  if (!update(context.get(), EVP_DecryptUpdate, bytes_of(plain), ciphertext) ||
      EVP_DecryptFinal_ex(context.get(), bytes_of(plain) + plain.size(), &len) != 1) {
    wipe(plain);
    return refused();
  }
  return plain;
}

}  // namespace crypto

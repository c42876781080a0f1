/*
 * Wraps OpenSSL calls in functions that take and return binary bytes as std::string. The key
 * derivation is two chained calls of the HMAC, and opening expects the layout that sealing
 * produces, ciphertext and then tag. Nothing is kept between calls: each GCM operation makes and
 * frees its own context.
 */
#include "standin_crypto.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace companion_standin {

std::string b64url_decode(std::string text) {
  // EVP_DecodeBlock reads the standard alphabet in groups of four, so both the letters and the
  // padding are restored first: "-_8" becomes "+/8=".
  for (char& c : text) c = c == '-' ? '+' : c == '_' ? '/' : c;
  while (text.size() % 4) text += '=';
  std::string out(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) throw std::runtime_error("not base64url");
  // The decoder counts each padding sign as a zero byte. "+/8=" gives n = 3 with one sign, so 2
  // bytes are kept.
  size_t pad = 0;
  while (pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

std::string b64url_encode(const std::string& bytes) {
  // The extra byte holds the NUL that EVP_EncodeBlock writes after the text and leaves out of n.
  // Two input bytes need 4 + 1 = 5.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  while (!out.empty() && out.back() == '=') out.pop_back();
  for (char& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
  return out;
}

std::string hmac_sha256(const std::string& key, const std::string& data) {
  unsigned char out[32];
  unsigned int n = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
       data.size(), out, &n);
  return std::string(reinterpret_cast<char*>(out), n);
}

std::string hkdf_sha256(const std::string& salt, const std::string& ikm, const std::string& info, size_t length) {
  // The inner HMAC is Extract, keyed by the salt; the outer is Expand's first block, whose input
  // ends in the counter byte 1.
  return hmac_sha256(hmac_sha256(salt, ikm), info + '\x01').substr(0, length);
}

namespace {

const unsigned char* bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }
unsigned char* bytes(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

}  // namespace

std::string gcm256_seal(const std::string& key, const std::string& nonce, const std::string& aad,
                        const std::string& plain) {
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  std::string out(plain.size() + 16, '\0');
  int n = 0;
  int total = 0;
  EVP_EncryptInit_ex(c, EVP_aes_256_gcm(), nullptr, nullptr, nullptr);
  // The nonce length must be set after the cipher is chosen and before the nonce is read, hence
  // the two init calls.
  EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr);
  EVP_EncryptInit_ex(c, nullptr, nullptr, bytes(key), bytes(nonce));
  // A null output marks this input as associated data, authenticated but not encrypted.
  EVP_EncryptUpdate(c, nullptr, &n, bytes(aad), static_cast<int>(aad.size()));
  EVP_EncryptUpdate(c, bytes(out), &n, bytes(plain), static_cast<int>(plain.size()));
  total = n;
  EVP_EncryptFinal_ex(c, bytes(out) + total, &n);
  total += n;
  // The tag exists only after Final, and fills the 16 bytes reserved behind the ciphertext.
  EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, 16, bytes(out) + total);
  EVP_CIPHER_CTX_free(c);
  return out;
}

std::optional<std::string> gcm256_open(const std::string& key, const std::string& nonce, const std::string& aad,
                                       const std::string& sealed) {
  // Sealing an empty text still yields 16 bytes, so anything shorter cannot hold a tag.
  if (sealed.size() < 16) return std::nullopt;
  std::string tag = sealed.substr(sealed.size() - 16);
  const std::string cipher = sealed.substr(0, sealed.size() - 16);
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  std::string out(cipher.size(), '\0');
  int n = 0;
  EVP_DecryptInit_ex(c, EVP_aes_256_gcm(), nullptr, nullptr, nullptr);
  EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr);
  EVP_DecryptInit_ex(c, nullptr, nullptr, bytes(key), bytes(nonce));
  EVP_DecryptUpdate(c, nullptr, &n, bytes(aad), static_cast<int>(aad.size()));
  EVP_DecryptUpdate(c, bytes(out), &n, bytes(cipher), static_cast<int>(cipher.size()));
  // Final compares against this tag, so it is set first. Until Final succeeds the bytes in out are
  // unverified, and a mismatch discards them.
  EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_TAG, 16, bytes(tag));
  const bool ok = EVP_DecryptFinal_ex(c, bytes(out) + n, &n) == 1;
  EVP_CIPHER_CTX_free(c);
  if (!ok) return std::nullopt;
  return out;
}

std::string random_bytes(size_t n) {
  std::string out(n, '\0');
  if (RAND_bytes(bytes(out), static_cast<int>(n)) != 1) throw std::runtime_error("no randomness");
  return out;
}

}  // namespace companion_standin

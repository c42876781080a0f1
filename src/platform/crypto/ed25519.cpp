/*
 * Derives public keys, signs and verifies with Ed25519 through OpenSSL. Each call loads the raw
 * key into a fresh OpenSSL object that is freed on return, so no key object outlives a call.
 * Signing and deriving report OpenSSL's reason for a failure, while verifying answers only yes or
 * no.
 */
#include "platform/crypto/ed25519.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <memory>

namespace crypto::ed25519 {
namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

const unsigned char* bytes_of(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

Pkey private_key(const Seed& seed) {
  return Pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
}

}  // namespace

std::expected<PublicKey, Error> public_of(const Seed& seed) {
  const Pkey pkey = private_key(seed);
  PublicKey key{};
  std::size_t size = key.size();
  // On input size is the room in the buffer, on output the bytes written, hence the second
  // comparison.
  if (!pkey || EVP_PKEY_get_raw_public_key(pkey.get(), key.data(), &size) != 1 || size != key.size()) {
    return std::unexpected(Error::from_openssl("loading the signing key"));
  }
  return key;
}

std::expected<std::string, Error> sign(const Seed& seed, std::string_view message) {
  const Pkey pkey = private_key(seed);
  const MdCtx ctx(EVP_MD_CTX_new());
  // The digest argument stays null because Ed25519 does its own hashing. It also needs the whole
  // message in one call, not in pieces.
  if (!pkey || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
    return std::unexpected(Error::from_openssl("loading the signing key"));
  }
  std::string signature(kSignatureBytes, '\0');
  std::size_t size = signature.size();
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &size, bytes_of(message),
                     message.size()) != 1 ||
      size != kSignatureBytes) {
    return std::unexpected(Error::from_openssl("signing"));
  }
  return signature;
}

bool verify(const PublicKey& key, std::string_view message, std::string_view signature) {
  const Pkey pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
  const MdCtx ctx(EVP_MD_CTX_new());
  // The comparison with 1 is needed: OpenSSL returns 0 for a mismatch but may return a negative
  // number for other errors, which would count as true.
  const bool holds = pkey && ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) == 1 &&
                     EVP_DigestVerify(ctx.get(), bytes_of(signature), signature.size(), bytes_of(message),
                                      message.size()) == 1;
  // A refused signature may queue errors, which a later from_openssl() would report as its own.
  ERR_clear_error();
  return holds;
}

}  // namespace crypto::ed25519

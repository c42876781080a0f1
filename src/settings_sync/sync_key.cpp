#include "settings_sync/sync_key.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "platform/base64/base64url.h"
#include "platform/text/utf8.h"

namespace account::sync {
namespace {

// OpenSSL takes int lengths: long plaintexts go through in pieces.
constexpr size_t kPiece = size_t{1} << 30;

struct CipherFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

struct KdfFree {
  void operator()(EVP_KDF_CTX* c) const { EVP_KDF_CTX_free(c); }
  void operator()(EVP_KDF* k) const { EVP_KDF_free(k); }
};

// Cleared on the way out: the derived key and opened bytes that are refused.
struct Wiped {
  SyncKey::Bytes bytes{};
  ~Wiped() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

std::string random_failure() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "the random source failed";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

const unsigned char* bytes_of(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

constexpr std::uint64_t kStampLimit = std::uint64_t{1} << (8 * kStampBytes);

void put_stamp(unsigned char* nonce, std::uint64_t stamp) {
  for (size_t i = 0; i < kStampBytes; ++i) nonce[i] = static_cast<unsigned char>(stamp >> (8 * (kStampBytes - 1 - i)));
}

std::uint64_t stamp_in(const unsigned char* nonce) {
  std::uint64_t stamp = 0;
  for (size_t i = 0; i < kStampBytes; ++i) stamp = (stamp << 8) | nonce[i];
  return stamp;
}

std::optional<std::uint64_t> plausible_stamp(std::uint64_t stamp, std::uint64_t now_ms) {
  const std::uint64_t latest = now_ms > UINT64_MAX - kStampAhead ? UINT64_MAX : now_ms + kStampAhead;
  if (stamp < kStampedSince || stamp > latest) return std::nullopt;
  return stamp;
}

}  // namespace

std::expected<SyncKey, SyncError> SyncKey::generate() {
  Bytes bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    return std::unexpected(SyncError::local(random_failure()));
  }
  return SyncKey(bytes);
}

std::string SyncKey::code() const {
  return base64::encode_url(std::string_view(reinterpret_cast<const char*>(bytes_.data()), bytes_.size()));
}

std::optional<SyncKey> SyncKey::from_code(std::string_view code) {
  auto bytes = base64::decode_url(text::trim(code));
  if (!bytes || bytes->size() != 32) return std::nullopt;
  Bytes key{};
  std::copy(bytes->begin(), bytes->end(), reinterpret_cast<char*>(key.data()));
  OPENSSL_cleanse(bytes->data(), bytes->size());
  return SyncKey(key);
}

std::optional<SyncKey::Bytes> SyncKey::cipher() const {
  std::unique_ptr<EVP_KDF, KdfFree> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
  if (!kdf) return std::nullopt;
  std::unique_ptr<EVP_KDF_CTX, KdfFree> context(EVP_KDF_CTX_new(kdf.get()));
  if (!context) return std::nullopt;
  char digest[] = "SHA256";
  Bytes ikm = bytes_;
  std::string info(kKeyLabel);
  // No salt: HKDF then keys its extract step with zeros of the hash's length.
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, ikm.data(), ikm.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, info.data(), info.size()),
      OSSL_PARAM_construct_end(),
  };
  Bytes out{};
  const bool derived = EVP_KDF_derive(context.get(), out.data(), out.size(), params) == 1;
  OPENSSL_cleanse(ikm.data(), ikm.size());
  if (!derived) {
    ERR_clear_error();
    return std::nullopt;
  }
  return out;
}

std::expected<std::string, SyncError> SyncKey::seal(std::string_view name, std::string_view plaintext) const {
  return seal_with(name, plaintext, std::nullopt);
}

std::expected<std::string, SyncError> SyncKey::seal(std::string_view name, std::string_view plaintext,
                                                    std::uint64_t stamp_ms) const {
  return seal_with(name, plaintext, stamp_ms);
}

std::expected<std::string, SyncError> SyncKey::seal_with(std::string_view name, std::string_view plaintext,
                                                         std::optional<std::uint64_t> stamp_ms) const {
  const auto failed = [] { return std::unexpected(SyncError::local("sealing failed")); };
  if (plaintext.size() > kMaxPlaintext || name.size() >= (std::uint64_t{1} << 61) ||
      name.size() > static_cast<size_t>(INT32_MAX)) {
    return failed();
  }
  std::string out(kNonceBytes + plaintext.size() + kTagBytes, '\0');
  auto* nonce = reinterpret_cast<unsigned char*>(out.data());
  if (RAND_bytes(nonce, static_cast<int>(kNonceBytes)) != 1) return std::unexpected(SyncError::local(random_failure()));
  // A stamp too large for its six bytes leaves the nonce random.
  if (stamp_ms && *stamp_ms < kStampLimit) put_stamp(nonce, *stamp_ms);
  Wiped key;
  auto derived = cipher();
  if (!derived) return failed();
  key.bytes = *derived;
  OPENSSL_cleanse(derived->data(), derived->size());

  CipherContext context(EVP_CIPHER_CTX_new());
  int len = 0;
  if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.bytes.data(), nonce) != 1 ||
      EVP_EncryptUpdate(context.get(), nullptr, &len, bytes_of(name), static_cast<int>(name.size())) != 1) {
    ERR_clear_error();
    return failed();
  }
  auto* sealed = nonce + kNonceBytes;
  for (size_t done = 0; done < plaintext.size();) {
    const size_t piece = std::min(kPiece, plaintext.size() - done);
    const int taken =
        EVP_EncryptUpdate(context.get(), sealed + done, &len, bytes_of(plaintext) + done, static_cast<int>(piece));
    if (taken != 1 || static_cast<size_t>(len) != piece) {
      ERR_clear_error();
      return failed();
    }
    done += piece;
  }
  if (EVP_EncryptFinal_ex(context.get(), sealed + plaintext.size(), &len) != 1 || len != 0 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes),
                          sealed + plaintext.size()) != 1) {
    ERR_clear_error();
    return failed();
  }
  return base64::encode_url(out);
}

std::expected<std::string, SyncError> SyncKey::open(std::string_view name, std::string_view blob) const {
  auto opened = open_stamped(name, blob, 0);
  if (!opened) return std::unexpected(std::move(opened.error()));
  return std::move(opened->plaintext);
}

std::expected<SyncKey::Opened, SyncError> SyncKey::open_stamped(std::string_view name, std::string_view blob,
                                                                std::uint64_t now_ms) const {
  const auto mismatch = [&] {
    ERR_clear_error();
    return std::unexpected(SyncError::code_mismatch(std::string(name)));
  };
  auto bytes = base64::decode_url(text::trim(blob));
  if (!bytes || bytes->size() < kNonceBytes + kTagBytes || name.size() > static_cast<size_t>(INT32_MAX)) {
    return mismatch();
  }
  const size_t n = bytes->size() - kNonceBytes - kTagBytes;
  auto* nonce = reinterpret_cast<unsigned char*>(bytes->data());
  auto* sealed = nonce + kNonceBytes;
  auto* tag = sealed + n;
  Wiped key;
  auto derived = cipher();
  if (!derived) return mismatch();
  key.bytes = *derived;
  OPENSSL_cleanse(derived->data(), derived->size());

  CipherContext context(EVP_CIPHER_CTX_new());
  int len = 0;
  if (!context || EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.bytes.data(), nonce) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes), tag) != 1 ||
      EVP_DecryptUpdate(context.get(), nullptr, &len, bytes_of(name), static_cast<int>(name.size())) != 1) {
    return mismatch();
  }
  std::string plaintext(n, '\0');
  auto* out = reinterpret_cast<unsigned char*>(plaintext.data());
  for (size_t done = 0; done < n;) {
    const size_t piece = std::min(kPiece, n - done);
    if (EVP_DecryptUpdate(context.get(), out + done, &len, sealed + done, static_cast<int>(piece)) != 1 ||
        static_cast<size_t>(len) != piece) {
      OPENSSL_cleanse(plaintext.data(), plaintext.size());
      return mismatch();
    }
    done += piece;
  }
  // The tag is compared in constant time here; nothing is handed out
  // before it matched.
  if (EVP_DecryptFinal_ex(context.get(), out + n, &len) != 1) {
    OPENSSL_cleanse(plaintext.data(), plaintext.size());
    return mismatch();
  }
  return Opened{std::move(plaintext), plausible_stamp(stamp_in(nonce), now_ms)};
}

}  // namespace account::sync

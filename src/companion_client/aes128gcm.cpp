/*
 * Seals a push payload as a single aes128gcm record, and derives with webpush_ikm the keying
 * material that such a record starts from.
 */
#include "companion_client/aes128gcm.h"

#include <cstdlib>

#include "platform/crypto/aes_gcm.h"
#include "platform/crypto/hkdf.h"
#include "platform/crypto/wipe.h"

namespace companion_client::push::detail {
namespace {

using namespace std::string_view_literals;

// The labels end with their zero byte.
constexpr std::string_view kKeyInfo = "Content-Encoding: aes128gcm\0"sv;
constexpr std::string_view kNonceInfo = "Content-Encoding: nonce\0"sv;
constexpr std::string_view kWebPushInfo = "WebPush: info\0"sv;

}  // namespace

std::string aes128gcm(std::string_view ikm, std::string_view salt, std::string_view key_id, std::string_view payload) {
  std::string prk = crypto::hkdf_extract(salt, ikm);
  std::string cek = crypto::hkdf_expand(prk, kKeyInfo, 16);
  const std::string nonce = crypto::hkdf_expand(prk, kNonceInfo, 12);
  std::string plain(payload);
  // The delimiter is sealed along with the payload, so it must be appended before gcm_seal.
  plain += '\x02';
  std::string body(salt);
  // 4096 as four big-endian bytes. The sv suffix keeps the zero bytes; a plain literal would end
  // at the first one and append nothing.
  body += "\x00\x00\x10\x00"sv;
  // The length has one byte, so key_id may be at most 255 bytes; 65 bytes give 0x41.
  body += static_cast<char>(key_id.size());
  body += key_id;
  auto sealed = crypto::gcm_seal(cek, nonce, {}, plain);
  // A 16-byte key and a 12-byte nonce: only a broken library refuses.
  if (!sealed) std::abort();
  body += *sealed;
  crypto::wipe(prk);
  crypto::wipe(cek);
  crypto::wipe(plain);
  return body;
}

std::string webpush_ikm(std::string_view shared, std::string_view auth, std::string_view ua_public,
                        std::string_view as_public) {
  std::string info(kWebPushInfo);
  // The receiver's key comes first; swapped keys would derive different material.
  info += ua_public;
  info += as_public;
  return crypto::hkdf_sha256(shared, auth, info, 32);
}

}  // namespace companion_client::push::detail

/*
 * Seals documents into base64url text with AES-256-GCM and opens them again, under a cipher key
 * derived from the sync key on each call. Both seal overloads go through seal_with and open goes
 * through open_stamped, so the layout of nonce, ciphertext and tag is written in one place and
 * read in one place. The document name goes in as associated data, which ties a blob to its name.
 * A stamp is read from the nonce only after the tag has verified, and is handed on only when
 * plausible_stamp accepts it.
 */
#include "settings_sync/sync_key.h"

#include <algorithm>
#include <climits>
#include <tuple>

#include "platform/base64/base64url.h"
#include "platform/crypto/aes_gcm.h"
#include "platform/crypto/hkdf.h"
#include "platform/crypto/wipe.h"
#include "platform/sys/random.h"
#include "platform/text/utf8.h"

namespace settings_sync {
namespace {

// The header states these sizes itself, without the AES-GCM header; the build stops if the two
// ever differ.
static_assert(kNonceBytes == crypto::kGcmNonceBytes && kTagBytes == crypto::kGcmTagBytes &&
              kMaxPlaintext == crypto::kGcmMaxPlaintext);

// A view into `bytes`, not a copy: it must not outlive the array.
std::string_view as_text(const SyncKey::Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Cleared on the way out: the derived key.
struct Wiped {
  SyncKey::Bytes bytes{};
  ~Wiped() { crypto::wipe(bytes); }
};

// 2^48, the first value that no longer fits in six bytes.
constexpr std::uint64_t kStampLimit = std::uint64_t{1} << (8 * kStampBytes);

// Highest byte first: byte 0 takes the stamp shifted right by 40 bits, byte 5 the lowest eight.
void put_stamp(unsigned char* nonce, std::uint64_t stamp) {
  for (size_t i = 0; i < kStampBytes; ++i) nonce[i] = static_cast<unsigned char>(stamp >> (8 * (kStampBytes - 1 - i)));
}

std::uint64_t stamp_in(const unsigned char* nonce) {
  std::uint64_t stamp = 0;
  for (size_t i = 0; i < kStampBytes; ++i) stamp = (stamp << 8) | nonce[i];
  return stamp;
}

}  // namespace

std::optional<std::uint64_t> plausible_stamp(std::uint64_t stamp, std::uint64_t now_ms) {
  // Near the top of the range the sum would wrap round to a small number, so it stops at
  // UINT64_MAX. With a clock of 0, `latest` is 86,400,000, below kStampedSince, and no stamp
  // passes.
  const std::uint64_t latest = now_ms > UINT64_MAX - kStampAhead ? UINT64_MAX : now_ms + kStampAhead;
  if (stamp < kStampedSince || stamp > latest) return std::nullopt;
  return stamp;
}

std::expected<SyncKey, SyncError> SyncKey::generate() {
  auto drawn = sys::random_bytes(std::tuple_size_v<Bytes>);
  if (!drawn) return std::unexpected(SyncError::local(drawn.error()));
  Bytes bytes{};
  std::copy(drawn->begin(), drawn->end(), bytes.begin());
  // `drawn` is a second copy of the key, cleared once the bytes are in place.
  crypto::wipe(*drawn);
  return SyncKey(bytes);
}

std::string SyncKey::code() const {
  return base64::encode_url(std::string_view(reinterpret_cast<const char*>(bytes_.data()), bytes_.size()));
}

std::optional<SyncKey> SyncKey::from_code(std::string_view code) {
  auto bytes = base64::decode_url(text::trim(code));
  // The length is checked before the copy, which would otherwise overrun the 32-byte array.
  if (!bytes || bytes->size() != 32) return std::nullopt;
  Bytes key{};
  std::copy(bytes->begin(), bytes->end(), reinterpret_cast<char*>(key.data()));
  crypto::wipe(*bytes);
  return SyncKey(key);
}

std::optional<SyncKey::Bytes> SyncKey::cipher() const {
  // No salt: HKDF then keys its extract step with zeros of the hash's length.
  std::string derived = crypto::hkdf_sha256(as_text(bytes_), {}, kKeyLabel, std::tuple_size_v<Bytes>);
  Bytes out{};
  std::copy(derived.begin(), derived.end(), reinterpret_cast<char*>(out.data()));
  crypto::wipe(derived);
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
  // AES-GCM counts associated data in bits in a 64-bit field, so the name must stay below 2^61
  // bytes.
  if (name.size() >= (std::uint64_t{1} << 61)) return failed();
  auto drawn = sys::random_bytes(kNonceBytes);
  if (!drawn) return std::unexpected(SyncError::local(drawn.error()));
  std::string nonce(drawn->begin(), drawn->end());
  // A stamp too large for its six bytes leaves the nonce random.
  if (stamp_ms && *stamp_ms < kStampLimit) put_stamp(reinterpret_cast<unsigned char*>(nonce.data()), *stamp_ms);
  // Wiped clears the derived key on every return below, the failing one included.
  Wiped key;
  key.bytes = *cipher();
  auto sealed = crypto::gcm_seal(as_text(key.bytes), nonce, name, plaintext);
  if (!sealed) return failed();
  std::string out = std::move(nonce);
  out += *sealed;
  crypto::wipe(*sealed);
  return base64::encode_url(out);
}

std::expected<std::string, SyncError> SyncKey::open(std::string_view name, std::string_view blob) const {
  // The clock only decides whether a stamp is reported, and open drops the stamp, so 0 does here.
  auto opened = open_stamped(name, blob, 0);
  if (!opened) return std::unexpected(std::move(opened.error()));
  return std::move(opened->plaintext);
}

std::expected<SyncKey::Opened, SyncError> SyncKey::open_stamped(std::string_view name, std::string_view blob,
                                                                std::uint64_t now_ms) const {
  const auto mismatch = [&] { return std::unexpected(SyncError::code_mismatch(std::string(name))); };
  auto bytes = base64::decode_url(text::trim(blob));
  // 28 bytes is the blob of an empty plaintext. Anything shorter has no whole nonce and tag to
  // split off.
  if (!bytes || bytes->size() < kNonceBytes + kTagBytes) return mismatch();
  const std::string_view nonce = std::string_view(*bytes).substr(0, kNonceBytes);
  Wiped key;
  key.bytes = *cipher();
  auto plaintext = crypto::gcm_open(as_text(key.bytes), nonce, name, std::string_view(*bytes).substr(kNonceBytes));
  if (!plaintext) return mismatch();
  return Opened{std::move(*plaintext), plausible_stamp(stamp_in(reinterpret_cast<const unsigned char*>(nonce.data())), now_ms)};
}

}  // namespace settings_sync

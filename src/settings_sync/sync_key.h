#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "settings_sync/sync_error.h"

// The key every computer of one user shares for settings sync, and the
// sealing of one synced document under it. The service stores the sealed
// blobs only; a blob opens only under the key and the document name it was
// sealed for.
//
//   auto key = settings_sync::SyncKey::generate();            // turning sync on
//   std::string code = key->code();                           // 43 characters, for the user
//   auto again = settings_sync::SyncKey::from_code(typed);    // on the next computer
//   auto blob = key->seal("agent-caps", bytes);
//   auto bytes = key->open("agent-caps", *blob);
//   auto stamped = key->seal("agent-caps", bytes, now_ms);   // what a round uploads
namespace settings_sync {

// The fixed info label of the key derivation: every computer must use the
// same one, and nothing else derives with it.
inline constexpr std::string_view kKeyLabel = "korvale-sync-v1";
static_assert(kKeyLabel.size() == 15);

// Nonce and tag around the ciphertext of a sealed blob.
inline constexpr size_t kNonceBytes = 12;
inline constexpr size_t kTagBytes = 16;

// A stamped seal keeps the time it was made for in the first six bytes of
// its nonce (milliseconds since 1970, big-endian), the other six random.
// The tag covers the nonce, so the stamp cannot be changed without the
// blob no longer opening; a reader that knows nothing of it opens the blob
// as any other. Blobs of builds before stamps have a random nonce: a value
// is taken for a stamp only from kStampedSince to a day past the reader's
// clock, which a random one lands in about once in ten thousand times.
inline constexpr size_t kStampBytes = 6;
inline constexpr std::uint64_t kStampedSince = 1780272000000;  // 2026-06-01, before any stamped seal
inline constexpr std::uint64_t kStampAhead = 24ull * 60 * 60 * 1000;
// `stamp` when a reader whose clock says `now_ms` may take it for one.
std::optional<std::uint64_t> plausible_stamp(std::uint64_t stamp, std::uint64_t now_ms);
// The longest plaintext AES-GCM seals: 2^36 - 32 bytes.
inline constexpr std::uint64_t kMaxPlaintext = (std::uint64_t{1} << 36) - 32;

class SyncKey {
 public:
  using Bytes = std::array<std::uint8_t, 32>;

  explicit SyncKey(const Bytes& bytes) : bytes_(bytes) {}
  const Bytes& bytes() const { return bytes_; }

  // 32 bytes from the random source, or Local with its description.
  static std::expected<SyncKey, SyncError> generate();

  // The sync code: the bytes in base64url without padding.
  std::string code() const;
  // A code read back: trimmed of white space, decoded strictly; a key only
  // when it gives exactly 32 bytes.
  static std::optional<SyncKey> from_code(std::string_view code);

  // The sealed blob text: nonce, ciphertext and tag in base64url. Local on
  // a random source failure or a plaintext too long ("sealing failed").
  // Without a stamp the nonce is random throughout.
  std::expected<std::string, SyncError> seal(std::string_view name, std::string_view plaintext) const;
  std::expected<std::string, SyncError> seal(std::string_view name, std::string_view plaintext,
                                             std::uint64_t stamp_ms) const;
  // The plaintext, or CodeMismatch naming `name` for every failure alike.
  std::expected<std::string, SyncError> open(std::string_view name, std::string_view blob) const;

  struct Opened {
    std::string plaintext;
    // The stamp the blob was sealed for, when its nonce holds one that
    // `now_ms` finds plausible.
    std::optional<std::uint64_t> stamp;
  };
  std::expected<Opened, SyncError> open_stamped(std::string_view name, std::string_view blob,
                                                std::uint64_t now_ms) const;

  // The 32-byte AES-256 key of this sync key (HKDF-SHA256, no salt, the
  // label above), derived afresh on every call. It always holds one: the
  // derivation fails only when memory runs out, which ends the process.
  std::optional<Bytes> cipher() const;

  friend bool operator==(const SyncKey&, const SyncKey&) = default;

 private:
  std::expected<std::string, SyncError> seal_with(std::string_view name, std::string_view plaintext,
                                                  std::optional<std::uint64_t> stamp_ms) const;

  Bytes bytes_;
};

}  // namespace settings_sync

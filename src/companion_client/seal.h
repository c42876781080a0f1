#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "companion_wire/message.h"
#include "companion_wire/relay_op.h"

// A pairing of the desktop with one companion, and the end-to-end seal of
// every envelope the two exchange through the relay. From the 32-byte
// secret both ends derive the same sealing key and the same channel name;
// the relay learns only the channel. A frame is the base64url of
// nonce (12) | AES-256-GCM ciphertext | tag (16), bound by its associated
// data to the channel and to the sender's role, so a frame fed back to its
// sender does not open.
namespace companion_client::seal {

class SealError {
 public:
  enum class Kind : uint8_t {
    NoRandomness,
    NotACode,
    OpenFailed,
    Replayed,
    IdTooLong,
    Stale,
    Ahead,
    Crowded,
    NotAWindow,  // "not a replay window: {reader's error}"
  };

  static SealError no_randomness(std::string why) { return SealError(Kind::NoRandomness, std::move(why)); }
  static SealError not_a_code() { return SealError(Kind::NotACode, {}); }
  static SealError open_failed() { return SealError(Kind::OpenFailed, {}); }
  static SealError replayed() { return SealError(Kind::Replayed, {}); }
  static SealError id_too_long() { return SealError(Kind::IdTooLong, {}); }
  // The clock window's refusals, and the floor's (see Replay).
  static SealError stale() { return SealError(Kind::Stale, {}); }
  static SealError ahead() { return SealError(Kind::Ahead, {}); }
  static SealError crowded() { return SealError(Kind::Crowded, {}); }
  // A kept replay window that does not read; `why` is the reader's text.
  static SealError not_a_window(std::string why) { return SealError(Kind::NotAWindow, std::move(why)); }

  Kind kind() const { return kind_; }
  std::string text() const;

  friend bool operator==(const SealError&, const SealError&) = default;

 private:
  SealError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
  Kind kind_;
  std::string detail_;
};

inline constexpr size_t kSecretSize = 32;
inline constexpr size_t kNonceSize = 12;
using Nonce = std::array<uint8_t, kNonceSize>;

// AES-256-GCM under one pairing's sealing key.
class Cipher {
 public:
  explicit Cipher(std::string key) : key_(std::move(key)) {}
  ~Cipher();
  Cipher(const Cipher&) = delete;
  Cipher& operator=(const Cipher&) = delete;

  std::string seal(std::string_view nonce, std::string_view aad, std::string_view plain) const;
  std::expected<std::string, SealError> open(std::string_view nonce, std::string_view aad,
                                             std::string_view sealed) const;

 private:
  std::string key_;
};

class Pairing {
 public:
  static std::expected<Pairing, SealError> generate();
  // A bare code, a whole link, or either with further parameters or words.
  static std::expected<Pairing, SealError> from_code(std::string_view text);
  static Pairing from_secret(const std::array<uint8_t, kSecretSize>& secret) { return Pairing(secret); }

  // 43 characters of base64url: what the keychain keeps and the link carries.
  std::string code() const;
  // The companion page's address, "/#p=" and the code; the code is in the
  // fragment, which a browser never sends to the page's server.
  std::string link(std::string_view base) const;
  // 32 lower-case hexadecimal characters.
  std::string channel() const;
  Cipher cipher() const;

  std::expected<std::string, SealError> seal(companion_wire::Role sender, const companion_wire::Envelope& envelope) const;
  std::string seal_with_nonce(companion_wire::Role sender, const companion_wire::Envelope& envelope, const Nonce& nonce) const;
  std::expected<companion_wire::Envelope, SealError> open(companion_wire::Role sender, std::string_view frame) const;

  friend bool operator==(const Pairing&, const Pairing&) = default;

 private:
  explicit Pairing(const std::array<uint8_t, kSecretSize>& secret) : secret_(secret) {}
  std::string associated_data(companion_wire::Role sender) const;

  std::array<uint8_t, kSecretSize> secret_{};
};

// One envelope the replay window accepted: its id and the sender's stamp.
struct ReplayEntry {
  std::string id;
  uint64_t at_ms = 0;
  friend bool operator==(const ReplayEntry&, const ReplayEntry&) = default;
};

// The receiving end's memory of the envelopes one sender made, oldest first.
// A stamp more than five minutes before now is refused (stale), and one more
// than a minute after it (ahead): a sender's clock is not that far off, and
// a stamp far ahead would hold the floor below up for as long. An entry is
// kept until its stamp is ten minutes old, so whatever the clock window lets
// through again is still remembered. The stamps are the senders', so a
// window written out and read back after a restart goes on refusing what it
// had accepted before.
//
// Bounded, as a paired device can send as fast as it likes: an id longer
// than kMaxIdBytes is refused (a sender's ids are UUIDs, 36 bytes), and past
// kMaxEntries the oldest entry goes early. Its frame must stay refused, so
// the window then refuses every stamp at or before the newest stamp it let
// go (the floor) until the clock window refuses them anyway. Only a flood
// reaches the bound; a frame sent late during one is refused with the rest.
class Replay {
 public:
  Replay() = default;
  explicit Replay(std::deque<ReplayEntry> entries, uint64_t floor_ms = 0);

  std::expected<void, SealError> check(const companion_wire::Envelope& envelope, uint64_t now_ms);
  size_t size() const { return entries_.size(); }
  const std::deque<ReplayEntry>& entries() const { return entries_; }
  // Stamps at or before it are refused; 0: none.
  uint64_t floor_ms() const { return floor_ms_; }
  // The newest stamp it holds, floor included; 0 when empty.
  uint64_t newest_ms() const;

  // Compact JSON, {"floor_ms":N,"entries":[{"id":"...","at_ms":...},...]}
  // oldest first: the value a store keeps between runs.
  std::string to_text() const;
  // The window that text holds, or why it holds none. The bare array of
  // entries an older build wrote reads too; whatever exceeds the bounds
  // is cut as check would have cut it.
  static std::expected<Replay, SealError> from_text(std::string_view text);

  friend bool operator==(const Replay&, const Replay&) = default;

 private:
  // Drops the oldest entries beyond kMaxEntries, raising the floor.
  void bound();
  std::deque<ReplayEntry> entries_;
  uint64_t floor_ms_ = 0;
};

inline constexpr size_t kMaxIdBytes = 64;
inline constexpr size_t kMaxEntries = 1024;
inline constexpr uint64_t kClockWindowMs = 300'000;
inline constexpr uint64_t kMaxAheadMs = 60'000;
inline constexpr uint64_t kRememberMs = 600'000;

// Why the clock window refuses a stamp at `now_ms`; none when it lets it in.
std::optional<SealError> clock_refusal(uint64_t at_ms, uint64_t now_ms);

}  // namespace companion_client::seal

template <>
struct json::Describe<companion_client::seal::ReplayEntry> {
  using T = companion_client::seal::ReplayEntry;
  static constexpr auto record =
      json::record<T>("ReplayEntry", json::field("id", &T::id), json::field("at_ms", &T::at_ms));
};

#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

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
    Flood,
    NotAWindow,  // "not a replay window: {reader's error}"
  };

  static SealError no_randomness(std::string why) { return SealError(Kind::NoRandomness, std::move(why)); }
  static SealError not_a_code() { return SealError(Kind::NotACode, {}); }
  static SealError open_failed() { return SealError(Kind::OpenFailed, {}); }
  static SealError replayed() { return SealError(Kind::Replayed, {}); }
  static SealError id_too_long() { return SealError(Kind::IdTooLong, {}); }
  // The clock window's refusals, and a full class's (see Replay).
  static SealError stale() { return SealError(Kind::Stale, {}); }
  static SealError ahead() { return SealError(Kind::Ahead, {}); }
  static SealError flood() { return SealError(Kind::Flood, {}); }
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

  std::expected<std::string, SealError> seal(companion_wire::Role sender,
                                             const companion_wire::Envelope& envelope) const;
  std::string seal_with_nonce(companion_wire::Role sender, const companion_wire::Envelope& envelope,
                              const Nonce& nonce) const;
  std::expected<companion_wire::Envelope, SealError> open(companion_wire::Role sender, std::string_view frame) const;

  friend bool operator==(const Pairing&, const Pairing&) = default;

 private:
  explicit Pairing(const std::array<uint8_t, kSecretSize>& secret) : secret_(secret) {}
  std::string associated_data(companion_wire::Role sender) const;

  std::array<uint8_t, kSecretSize> secret_{};
};

// Which of the replay window's bounds an envelope counts against.
enum class ReplayClass : uint8_t {
  Answer,  // approve, deny (companion_wire::answers_by_name)
  Prompt,
  Rest,  // hello; state and notice, should a device send them
  Push,  // push_subscribe, push_unsubscribe
};
inline constexpr size_t kReplayClasses = 4;
ReplayClass replay_class(const companion_wire::Message& message);

// One envelope the replay window recorded: its id, the sender's stamp, its
// class and the name its device gave itself, if any.
struct ReplayEntry {
  std::string id;
  uint64_t at_ms = 0;
  ReplayClass kind = ReplayClass::Rest;
  std::optional<std::string> sender;
  friend bool operator==(const ReplayEntry&, const ReplayEntry&) = default;
};

// The receiving end's memory of the envelopes it took from its pairing: one
// window per pairing, its ids the pairing's whatever device sent them (every
// device holds the key and may name itself anything), so a frame taken once
// is refused again under any name. Nothing a device stamps makes the window
// forget an entry early.
//
//   Replay window = Replay::from_text(kept).value_or(Replay());
//   if (auto fresh = window.check(envelope, now_ms()); !fresh) refuse(fresh.error());
//   keep(window.to_text());
//
// A stamp more than five minutes before now is refused (stale), and one more
// than a minute after it (ahead): a sender's clock is not that far off, and
// an entry stamped far ahead would be held for as long. An entry is kept
// until its stamp is ten minutes old by this clock, so whatever the clock
// window lets through again is still remembered; nothing else takes one
// out. The stamps are the senders', so a window written out and read back
// after a restart goes on refusing what it had accepted before.
//
// Bounded, as a paired device can send as fast as it likes: an id or sender
// longer than kMaxIdBytes is refused (ids are UUIDs, 36 bytes), and the
// bounds are kept per device where devices tell themselves apart: each of
// the first kMaxSenders names heard (while it holds entries), the devices
// that give no name together, and the names heard after those together,
// hold at most kMaxEntries ids of each class. When its class is full for
// its device, an approve or deny is still taken but not recorded, as taking
// it twice does nothing more (see companion_wire::answers_by_name); any
// other frame is refused (Flood) until entries of its class and device
// expire. So one device's flood of prompts, hellos or push subscriptions
// never refuses another device's, and a hello flood never a push
// subscription.
//
// Not thread-safe: its owner locks (CloudRelayClient keeps it under a mutex).
class Replay {
 public:
  Replay() = default;
  // The window holding these entries in stamp order: an id given twice is
  // held once, under its latest stamp, and a class holds its first kMaxHeld
  // of all devices (a device may come back over its own bound, as the
  // bounds went to names in another order while the window ran: it is
  // refused more until its entries expire).
  explicit Replay(std::vector<ReplayEntry> entries);

  std::expected<void, SealError> check(const companion_wire::Envelope& envelope, uint64_t now_ms);
  size_t size() const { return entries_.size(); }
  // How many ids of that class it holds, of every device.
  size_t held(ReplayClass kind) const;
  // Oldest stamp first.
  std::vector<ReplayEntry> entries() const;

  // Compact JSON, {"floor_ms":0,"entries":[{"id":"...","at_ms":...},...]}
  // oldest first, an entry of another class than the rest with its
  // "class" and one from a device that named itself with its "sender": the
  // value a store keeps between runs, in the form older builds read too.
  std::string to_text() const;
  // The window that text holds, or why it holds none. Every form an older
  // build wrote reads: the bare array of entries, the window with its floor,
  // and the windows of each sender, all merged into one; floors are dropped
  // and an entry without a class is of the rest. Whatever exceeds the bounds
  // is cut as the constructor cuts it.
  static std::expected<Replay, SealError> from_text(std::string_view text);

  friend bool operator==(const Replay& a, const Replay& b) { return a.entries() == b.entries(); }

 private:
  struct StampOrder {
    bool operator()(const ReplayEntry& a, const ReplayEntry& b) const {
      return a.at_ms != b.at_ms ? a.at_ms < b.at_ms : a.id < b.id;
    }
  };
  // Whose bounds an entry counts against.
  enum class Bucket : uint8_t {
    Unnamed,
    Named,
    LateNames
  };
  using Held = std::array<size_t, kReplayClasses>;
  Held& bounds_of(const ReplayEntry& entry, Bucket bucket);
  // Holds the entry when its class has room for its device (`kept`: in
  // the whole window); false when it had none.
  bool record(ReplayEntry entry, bool kept);
  // Lets go of the entries stamped over ten minutes before now.
  void expire(uint64_t now_ms);

  std::map<ReplayEntry, Bucket, StampOrder> entries_;
  std::unordered_set<std::string> ids_;             // the entries' ids, to look one up at once
  std::map<std::string, Held, std::less<>> named_;  // the first kMaxSenders names heard, while they hold entries
  Held unnamed_{};
  Held late_names_{};
};

inline constexpr size_t kMaxIdBytes = 64;
inline constexpr size_t kMaxEntries = 256;  // of each class, of each device
inline constexpr size_t kMaxSenders = 4;    // names with bounds of their own
// Of each class in the whole window: every name's, the unnamed devices'
// and the late names' bounds.
inline constexpr size_t kMaxHeld = (kMaxSenders + 2) * kMaxEntries;
inline constexpr uint64_t kClockWindowMs = 300'000;
inline constexpr uint64_t kMaxAheadMs = 60'000;
inline constexpr uint64_t kRememberMs = 600'000;

// Why the clock window refuses a stamp at `now_ms`; none when it lets it in.
std::optional<SealError> clock_refusal(uint64_t at_ms, uint64_t now_ms);

}  // namespace companion_client::seal

template <>
struct json::Describe<companion_client::seal::ReplayClass> {
  using C = companion_client::seal::ReplayClass;
  static constexpr auto enumeration = json::enumeration<C>(
      "ReplayClass", {{C::Answer, "answer"}, {C::Prompt, "prompt"}, {C::Rest, "rest"}, {C::Push, "push"}});
};

// Older readers skip "class", which is left out for the rest.
template <>
struct json::Describe<companion_client::seal::ReplayEntry> {
  using T = companion_client::seal::ReplayEntry;
  static constexpr auto record =
      json::record<T>("ReplayEntry", json::field("id", &T::id), json::field("at_ms", &T::at_ms),
                      json::field("class", &T::kind, json::Default | json::OmitDefault),
                      json::field("sender", &T::sender, json::OmitAbsent));
};

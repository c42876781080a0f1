/*
 * Turns a shared secret into sealed text frames and back, and decides whether an opened envelope
 * is fresh enough and new enough to take. On the way out an envelope is serialised, encrypted
 * under a key derived from the secret, prefixed with its nonce and encoded as text; opening runs
 * those steps backwards and checks each one. Opening does not detect repeats, so a receiver passes
 * the opened envelope to the replay window next. That window keeps an ordered map of entries, a
 * set of their ids and per-device counters, which must change together. Its contents can be
 * written as JSON and rebuilt later through the same bookkeeping.
 */
#include "companion_client/seal.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "platform/base64/base64url.h"
#include "platform/crypto/aes_gcm.h"
#include "platform/crypto/hkdf.h"
#include "platform/crypto/wipe.h"
#include "platform/json/json.h"
#include "platform/sys/random.h"
#include "platform/text/hex.h"
#include "platform/text/utf8.h"

namespace {
// The kept form of a window, and of the windows an older build kept for each
// sender ("sender", "floor_ms" and "dropped_ms" are skipped: floors went).
struct KeptSender {
  std::vector<companion_client::seal::ReplayEntry> entries;
};
struct KeptWindow {
  uint64_t floor_ms = 0;  // always 0 now; older builds need it there
  std::vector<companion_client::seal::ReplayEntry> entries;
  // Filled only when reading: to_text always passes an empty list, and from_text merges whatever
  // it finds here into the one window.
  std::vector<KeptSender> senders;
};
}  // namespace

template <>
struct json::Describe<KeptSender> {
  using T = KeptSender;
  static constexpr auto record = json::record<T>("SenderWindow", json::field("entries", &T::entries));
};
template <>
struct json::Describe<KeptWindow> {
  using T = KeptWindow;
  static constexpr auto record =
      json::record<T>("ReplayWindow", json::field("floor_ms", &T::floor_ms), json::field("entries", &T::entries),
                      json::field("senders", &T::senders, json::Default | json::OmitEmpty));
};

namespace companion_client::seal {
namespace {

// Fixed at both ends of every pairing: 20 and 24 ASCII bytes.
constexpr std::string_view kKeyLabel = "korvale-relay-key-v1";
constexpr std::string_view kChannelLabel = "korvale-relay-channel-v1";
// Catches an edit that changes a label's length; one that keeps the length would still derive
// different values and cut off existing pairings.
static_assert(kKeyLabel.size() == 20 && kChannelLabel.size() == 24);

constexpr char kDesktopByte = 'D';
constexpr char kCompanionByte = 'C';

constexpr size_t kTagSize = 16;

// The view borrows the array, so it must not outlive the secret. The length is passed explicitly
// because the bytes are raw and may include zeros.
std::string_view as_text(const std::array<uint8_t, kSecretSize>& secret) {
  return {reinterpret_cast<const char*>(secret.data()), secret.size()};
}

// Deterministic, so both ends get equal output without exchanging it. The label keeps the public
// channel name separate from the sealing key, though both come from one secret.
std::string derive(const std::array<uint8_t, kSecretSize>& secret, std::string_view label, size_t length) {
  return crypto::hkdf_sha256(as_text(secret), {}, label, length);
}

}  // namespace

// The limits quoted in these messages are written out by hand, so they must be changed together
// with kMaxIdBytes, kClockWindowMs, kMaxAheadMs and kRememberMs. Only NoRandomness and NotAWindow
// use the detail.
std::string SealError::text() const {
  switch (kind_) {
    case Kind::NoRandomness:
      return "no randomness from the system: " + detail_;
    case Kind::NotACode:
      return "that is not a pairing code";
    case Kind::OpenFailed:
      return "a frame could not be opened (not from this pairing, or changed on the way)";
    case Kind::Replayed:
      return "a frame was too old or already seen";
    case Kind::IdTooLong:
      return "a frame's id or sender was too long (over 64 bytes)";
    case Kind::Stale:
      return "a frame was stamped more than five minutes before this clock";
    case Kind::Ahead:
      return "a frame was stamped more than a minute ahead of this clock";
    case Kind::Flood:
      return "a frame came after more of its kind in ten minutes than the replay window keeps";
    case Kind::NotAWindow:
      return "not a replay window: " + detail_;
  }
  return {};
}

Cipher::~Cipher() { crypto::wipe(key_); }

std::string Cipher::seal(std::string_view nonce, std::string_view aad, std::string_view plain) const {
  auto sealed = crypto::gcm_seal(key_, nonce, aad, plain);
  // The key is 32 bytes and every nonce 12: only a broken library refuses.
  if (!sealed) std::abort();
  return std::move(*sealed);
}

std::expected<std::string, SealError> Cipher::open(std::string_view nonce, std::string_view aad,
                                                   std::string_view sealed) const {
  auto plain = crypto::gcm_open(key_, nonce, aad, sealed);
  if (!plain) return std::unexpected(SealError::open_failed());
  return std::move(*plain);
}

// Without system randomness no pairing is made; there is no weaker fallback.
std::expected<Pairing, SealError> Pairing::generate() {
  auto drawn = sys::random_bytes(kSecretSize);
  if (!drawn) return std::unexpected(SealError::no_randomness(drawn.error().text()));
  std::array<uint8_t, kSecretSize> secret{};
  std::copy(drawn->begin(), drawn->end(), secret.begin());
  std::fill(drawn->begin(), drawn->end(), 0);
  return Pairing(secret);
}

std::expected<Pairing, SealError> Pairing::from_code(std::string_view text) {
  // Cuts a link down to its code: "host/#p=CODE&v=2" becomes "CODE&v=2" here and "CODE" on the
  // next line. A bare code has neither marker and passes through unchanged.
  if (const size_t at = text.rfind("p="); at != std::string_view::npos) text = text.substr(at + 2);
  if (const size_t end = text.find_first_of("& "); end != std::string_view::npos) text = text.substr(0, end);
  text = text::trim(text);
  auto decoded = base64::decode_url(text);
  if (!decoded || decoded->size() != kSecretSize) return std::unexpected(SealError::not_a_code());
  std::array<uint8_t, kSecretSize> secret{};
  std::copy(decoded->begin(), decoded->end(), secret.begin());
  crypto::wipe(*decoded);
  return Pairing(secret);
}

// This is the whole secret in another alphabet, so whoever holds the code can derive the key and
// the channel.
std::string Pairing::code() const { return base64::encode_url(as_text(secret_)); }

std::string Pairing::link(std::string_view base) const {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return std::string(base) + "/#p=" + code();
}

std::string Pairing::channel() const { return text::to_hex(derive(secret_, kChannelLabel, 16)); }

// Cipher can be neither copied nor moved, so it is returned as a temporary built directly in the
// caller's place.
Cipher Pairing::cipher() const { return Cipher(derive(secret_, kKeyLabel, 32)); }

// The 32 channel characters plus one role byte. Both ends must pass the role of the end that
// sealed the frame, not their own, or the tag check fails.
std::string Pairing::associated_data(companion_wire::Role sender) const {
  return channel() + (sender == companion_wire::Role::desktop ? kDesktopByte : kCompanionByte);
}

std::expected<std::string, SealError> Pairing::seal(companion_wire::Role sender,
                                                    const companion_wire::Envelope& envelope) const {
  auto drawn = sys::random_bytes(kNonceSize);
  if (!drawn) return std::unexpected(SealError::no_randomness(drawn.error().text()));
  Nonce nonce{};
  std::copy(drawn->begin(), drawn->end(), nonce.begin());
  return seal_with_nonce(sender, envelope, nonce);
}

// The nonce must never have been used with this secret before, in either direction, since both
// roles share one key; GCM loses its secrecy and its authentication when a nonce repeats under a
// key.
std::string Pairing::seal_with_nonce(companion_wire::Role sender, const companion_wire::Envelope& envelope,
                                     const Nonce& nonce) const {
  const std::string plain = companion_wire::write_envelope(envelope);
  const std::string_view nonce_text(reinterpret_cast<const char*>(nonce.data()), nonce.size());
  std::string frame(nonce_text);
  frame += cipher().seal(nonce_text, associated_data(sender), plain);
  return base64::encode_url(frame);
}

std::expected<companion_wire::Envelope, SealError> Pairing::open(companion_wire::Role sender,
                                                                 std::string_view text) const {
  const auto frame = base64::decode_url(text::trim(text));
  // The shortest frame is 12 + 16 = 28 bytes, a nonce and a tag around empty text. The check also
  // keeps the substr calls below within range.
  if (!frame || frame->size() < kNonceSize + kTagSize) return std::unexpected(SealError::open_failed());
  const std::string_view bytes(*frame);
  auto plain = cipher().open(bytes.substr(0, kNonceSize), associated_data(sender), bytes.substr(kNonceSize));
  if (!plain) return std::unexpected(plain.error());
  auto envelope = companion_wire::read_envelope(*plain);
  // Text that decrypts but does not parse gets the same error as a failed tag, so callers cannot
  // tell the two apart.
  if (!envelope) return std::unexpected(SealError::open_failed());
  return std::move(*envelope);
}

// A message kind not named here falls into Rest and shares the bound of hellos.
ReplayClass replay_class(const companion_wire::Message& message) {
  if (companion_wire::answers_by_name(message)) return ReplayClass::Answer;
  if (message.get_if<companion_wire::Message::Prompt>() != nullptr) return ReplayClass::Prompt;
  if (message.get_if<companion_wire::Message::PushSubscribe>() != nullptr ||
      message.get_if<companion_wire::Message::PushUnsubscribe>() != nullptr) {
    return ReplayClass::Push;
  }
  return ReplayClass::Rest;
}

// Both limits are inclusive. With now_ms at 1,000,000, stamps from 700,000 to 1,060,000 pass,
// 699,999 is stale and 1,060,001 is ahead.
std::optional<SealError> clock_refusal(uint64_t at_ms, uint64_t now_ms) {
  // Written without sums that could wrap near either end of the range.
  if (now_ms > kClockWindowMs && at_ms < now_ms - kClockWindowMs) return SealError::stale();
  if (at_ms > kMaxAheadMs && at_ms - kMaxAheadMs > now_ms) return SealError::ahead();
  return std::nullopt;
}

Replay::Replay(std::vector<ReplayEntry> entries) {
  // An id too long is never matched again; of an id given twice, the latest
  // stamp is the one the clock window lets through longest.
  std::erase_if(entries, [](const ReplayEntry& e) { return e.id.size() > kMaxIdBytes; });
  std::ranges::sort(entries, StampOrder{});
  std::unordered_set<std::string> seen;
  std::vector<ReplayEntry> latest;
  // Walking from the newest stamp makes the first sighting of an id its latest one. That leaves
  // the list newest first, so the loop below reverses it again to record in stamp order.
  for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
    if (seen.insert(e->id).second) latest.push_back(std::move(*e));
  }
  for (auto e = latest.rbegin(); e != latest.rend(); ++e) record(std::move(*e), true);
}

// For Named, the entry must have a sender already present in named_, as the lookup is not checked;
// record adds the name before calling this.
Replay::Held& Replay::bounds_of(const ReplayEntry& entry, Bucket bucket) {
  switch (bucket) {
    case Bucket::Named:
      return named_.find(*entry.sender)->second;
    case Bucket::LateNames:
      return late_names_;
    case Bucket::Unnamed:
      break;
  }
  return unnamed_;
}

bool Replay::record(ReplayEntry entry, bool kept) {
  Bucket bucket = Bucket::Unnamed;
  if (entry.sender) {
    // The bucket is chosen once and stored with the entry. A late name may get its own bounds
    // after a slot frees up, while its earlier entries still count under LateNames.
    bucket = named_.contains(*entry.sender) || named_.size() < kMaxSenders ? Bucket::Named : Bucket::LateNames;
    if (bucket == Bucket::Named) named_.try_emplace(*entry.sender);
  }
  size_t& held = bounds_of(entry, bucket)[static_cast<size_t>(entry.kind)];
  // A kept window may hand a device more than its bound (the names it gave
  // got their bounds in another order as entries expired): it keeps them
  // all, up to what the whole window can hold, and that device waits.
  if (kept ? this->held(entry.kind) >= kMaxHeld : held >= kMaxEntries) {
    // Undoes the try_emplace above when the name holds nothing; no entry would ever expire to free
    // its slot.
    if (bucket == Bucket::Named && bounds_of(entry, bucket) == Held{}) named_.erase(*entry.sender);
    return false;
  }
  ++held;
  // The id is copied before the entry is moved into the map on the next line.
  ids_.insert(entry.id);
  entries_.emplace(std::move(entry), bucket);
  return true;
}

void Replay::expire(uint64_t now_ms) {
  // Keeps the unsigned subtraction below from wrapping. With now_ms at 1,000,000, stamps under
  // 400,000 go and 400,000 itself stays; the map is in stamp order, so the loop can stop at the
  // first entry young enough.
  if (now_ms <= kRememberMs) return;
  while (!entries_.empty() && entries_.begin()->first.at_ms < now_ms - kRememberMs) {
    const auto& [entry, bucket] = *entries_.begin();
    Held& held = bounds_of(entry, bucket);
    --held[static_cast<size_t>(entry.kind)];
    // A name whose entries all went makes room for another.
    if (bucket == Bucket::Named && held == Held{}) named_.erase(*entry.sender);
    ids_.erase(entry.id);
    // Must come last, as entry and bucket refer into the map node this destroys.
    entries_.erase(entries_.begin());
  }
}

size_t Replay::held(ReplayClass kind) const {
  const auto k = static_cast<size_t>(kind);
  size_t n = unnamed_[k] + late_names_[k];
  for (const auto& [name, held] : named_) n += held[k];
  return n;
}

std::vector<ReplayEntry> Replay::entries() const {
  std::vector<ReplayEntry> out;
  out.reserve(entries_.size());
  for (const auto& [entry, bucket] : entries_) out.push_back(entry);
  return out;
}

std::expected<void, SealError> Replay::check(const companion_wire::Envelope& envelope, uint64_t now_ms) {
  if (envelope.id.size() > kMaxIdBytes || (envelope.sender && envelope.sender->size() > kMaxIdBytes)) {
    return std::unexpected(SealError::id_too_long());
  }
  if (auto refused = clock_refusal(envelope.at_ms, now_ms)) return std::unexpected(*refused);
  // Expiring before the lookup and the record lets outdated entries give up their room first.
  // Frames refused above never reach this and leave the window unchanged.
  expire(now_ms);
  if (ids_.contains(envelope.id)) return std::unexpected(SealError::replayed());
  const ReplayClass kind = replay_class(envelope.message);
  if (record({envelope.id, envelope.at_ms, kind, envelope.sender}, false)) return {};
  // Full for its device. An answer names its question by a handle answered
  // once, so one taken again does nothing more: it never waits for room.
  if (kind == ReplayClass::Answer) return {};
  return std::unexpected(SealError::flood());
}

std::string Replay::to_text() const { return json::write(KeptWindow{0, entries(), {}}); }

std::expected<Replay, SealError> Replay::from_text(std::string_view text) {
  // A leading bracket marks the bare array form; anything else is read as a window object.
  if (text::trim(text).starts_with('[')) {
    auto entries = json::read<std::vector<ReplayEntry>>(text);
    if (!entries) return std::unexpected(SealError::not_a_window(entries.error().text()));
    return Replay(std::move(*entries));
  }
  auto kept = json::read<KeptWindow>(text);
  if (!kept) return std::unexpected(SealError::not_a_window(kept.error().text()));
  std::vector<ReplayEntry> entries = std::move(kept->entries);
  for (KeptSender& sender : kept->senders) {
    std::ranges::move(sender.entries, std::back_inserter(entries));
  }
  // The merged lists may be out of order and repeat ids; the constructor sorts them and removes
  // the duplicates.
  return Replay(std::move(entries));
}

}  // namespace companion_client::seal

#include "signing/signing.h"

#include <algorithm>
#include <optional>


#include "platform/base64/base64.h"
#include "platform/crypto/ed25519.h"
#include "platform/crypto/wipe.h"
#include "platform/json/json.h"
#include "platform/sys/random.h"
#include "platform/text/hex.h"

namespace signing {
namespace {

struct Envelope {
  std::string signed_kind;
  std::string payload;
  std::string signature;
};

// Only the key id is read here; the payload's other members belong to the
// caller, which reads them once the signature holds.
struct KidOnly {
  std::string kid;
};

}  // namespace
}  // namespace signing

template <>
struct json::Describe<signing::Envelope> {
  using T = signing::Envelope;
  static constexpr auto record =
      json::record<T>("Envelope", json::field("signed", &T::signed_kind), json::field("payload", &T::payload),
                      json::field("signature", &T::signature));
};

template <>
struct json::Describe<signing::KidOnly> {
  using T = signing::KidOnly;
  static constexpr auto record = json::record<T>("KidOnly", json::field("kid", &T::kid));
};

namespace signing {
namespace {

constexpr std::size_t kSignatureSize = crypto::ed25519::kSignatureBytes;

// What the signature covers: a fixed prefix, the kind and the payload, so
// a signature over one kind of document never stands for another.
std::string signed_bytes(std::string_view tag, std::string_view payload) {
  std::string out("korvale-signed");
  out.push_back('\0');
  out.append(tag);
  out.push_back('\0');
  out.append(payload);
  return out;
}

std::optional<PublicKey> key_from_hex(std::string_view hex) {
  PublicKey key{};
  if (hex.size() != key.size() * 2) return std::nullopt;
  const auto bytes = text::from_hex(hex);
  if (!bytes) return std::nullopt;
  std::copy(bytes->begin(), bytes->end(), key.begin());
  return key;
}

#ifndef KORVALE_SIGNING_KEYS
#define KORVALE_SIGNING_KEYS ""
#endif

// The build's setting, "kid=<hex>;kid=<hex>". A malformed entry is left
// out rather than guessed at: a ring missing a key refuses, which is safe.
Keyring parse_built_in(std::string_view setting) {
  Keyring ring;
  while (!setting.empty()) {
    const auto end = setting.find(';');
    const std::string_view entry = setting.substr(0, end);
    setting = end == std::string_view::npos ? std::string_view() : setting.substr(end + 1);
    const auto eq = entry.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    if (auto key = key_from_hex(entry.substr(eq + 1))) ring.add(std::string(entry.substr(0, eq)), *key);
  }
  return ring;
}

}  // namespace

const Keyring& Keyring::built_in() {
  static const Keyring ring = parse_built_in(KORVALE_SIGNING_KEYS);
  return ring;
}

const PublicKey* Keyring::find(std::string_view kid) const {
  auto it = keys_.find(kid);
  return it == keys_.end() ? nullptr : &it->second;
}

std::expected<std::string, Error> open(std::string_view text, const Keyring& keyring, std::string_view tag) {
  const auto not_signed = [&] { return std::unexpected(Error::not_signed(std::string(tag))); };
  auto envelope = json::read<Envelope>(text);
  if (!envelope || envelope->signed_kind != tag) return not_signed();
  auto payload = base64::decode_strict(envelope->payload);
  auto signature = base64::decode_strict(envelope->signature);
  if (!payload || !signature || signature->size() != kSignatureSize) return not_signed();
  auto kid = json::read<KidOnly>(*payload);
  if (!kid) return not_signed();
  const PublicKey* key = keyring.find(kid->kid);
  if (!key) return std::unexpected(Error::unknown_key(kid->kid));
  if (!crypto::ed25519::verify(*key, signed_bytes(tag, *payload), *signature)) return std::unexpected(Error::mismatch());
  return std::move(*payload);
}

std::expected<std::string, Error> seal(std::string_view payload, std::string_view tag,
                                       const std::array<std::uint8_t, 32>& private_seed) {
  if (!json::read<KidOnly>(payload)) return std::unexpected(Error::no_key_id());
  // A seed that loads always signs: a failure to load says so, any other
  // one is the signing's.
  if (!crypto::ed25519::public_of(private_seed)) return std::unexpected(Error::key_unusable());
  auto signature = crypto::ed25519::sign(private_seed, signed_bytes(tag, payload));
  if (!signature) return std::unexpected(Error::signing_failed());
  Envelope envelope{std::string(tag), base64::encode(payload), base64::encode(*signature)};
  return json::write(envelope);
}

std::expected<PublicKey, Error> public_of(const std::array<std::uint8_t, 32>& seed) {
  auto key = crypto::ed25519::public_of(seed);
  if (!key) return std::unexpected(Error::key_unusable());
  return *key;
}

std::expected<KeyPair, Error> generate() {
  KeyPair pair;
  auto drawn = sys::random_bytes(pair.seed.size());
  if (!drawn) return std::unexpected(Error::no_random());
  std::copy(drawn->begin(), drawn->end(), pair.seed.begin());
  crypto::wipe(*drawn);
  auto key = public_of(pair.seed);
  if (!key) return std::unexpected(key.error());
  pair.public_key = *key;
  return pair;
}

}  // namespace signing

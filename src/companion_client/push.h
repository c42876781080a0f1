#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/json.h"
#include "companion_client/p256.h"

// Web Push from the desktop straight to a browser's push service: the
// message encrypted for the subscription (RFC 8291, "aes128gcm" of
// RFC 8188), authorised with a VAPID token (RFC 8292, ES256), delivered by
// one POST (RFC 8030). Nothing is kept between calls.
namespace companion_client::push {

class PushError {
 public:
  enum class Kind : uint8_t {
    BadSubscription,
    TooLong,
    NoRandomness,
    Refused,
    Unreachable,
    Gone
  };

  static PushError bad_subscription() { return PushError(Kind::BadSubscription, {}); }
  static PushError too_long() { return PushError(Kind::TooLong, {}); }
  static PushError no_randomness(std::string why) { return PushError(Kind::NoRandomness, std::move(why)); }
  static PushError refused(int status) { return PushError(Kind::Refused, "HTTP " + std::to_string(status)); }
  static PushError unreachable(std::string why) { return PushError(Kind::Unreachable, std::move(why)); }
  static PushError gone() { return PushError(Kind::Gone, {}); }

  Kind kind() const { return kind_; }
  std::string text() const;

  friend bool operator==(const PushError&, const PushError&) = default;

 private:
  PushError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
  Kind kind_;
  std::string detail_;
};

// The application server's P-256 signing key. Its bytes are overwritten
// when a key is dropped or moved from, so no copy of the secret outlives
// the values that hold it.
class VapidKey {
 public:
  explicit VapidKey(const p256::Scalar& scalar) : scalar_(scalar) {}
  VapidKey(const VapidKey&) = default;
  VapidKey& operator=(const VapidKey&) = default;
  // The source is left holding zeros, which no key is.
  VapidKey(VapidKey&& other) noexcept;
  VapidKey& operator=(VapidKey&& other) noexcept;
  ~VapidKey();

  // The scalar in base64url, 43 characters: what the keychain keeps.
  std::string to_b64() const;
  // Also 24 to 31 bytes, as the low bytes of the scalar.
  static std::optional<VapidKey> from_b64(std::string_view text);

  // The uncompressed public point in base64url (87 characters): the key a
  // browser subscribes with.
  std::string public_key() const;

  // "vapid t={token}, k={public key}", the token valid for twelve hours from
  // `now_s` (seconds since the epoch) for the endpoint's origin.
  std::string authorization(std::string_view endpoint, std::string_view contact, uint64_t now_s) const;

  const p256::Scalar& scalar() const { return scalar_; }
  friend bool operator==(const VapidKey&, const VapidKey&) = default;

 private:
  p256::Scalar scalar_;
};

// What a browser's push subscription gives the application server.
struct Subscription {
  std::string endpoint;
  std::string p256dh;  // base64url of the browser's ECDH public key
  std::string auth;    // base64url of its 16-byte authentication secret
  friend bool operator==(const Subscription&, const Subscription&) = default;
};

inline constexpr size_t kMaxPayload = 3000;
inline constexpr uint64_t kTokenLifetimeS = 43'200;

std::expected<VapidKey, PushError> new_secret();

// The body of one push message: salt (16), record size 4096, key id length
// 65, the one-time public key, one record of payload, 0x02 and the tag.
std::expected<std::string, PushError> encrypt(const Subscription& subscription, std::string_view payload);

// How the POST reaches its endpoint. Only tests change it: the product
// sends with the defaults, which trust the system's store and refuse an
// endpoint whose name resolves to a loopback, private, link-local or
// unique-local address.
struct Transport {
  std::string ca_file;                 // none: the system's trust store
  bool allow_local_addresses = false;  // a stand-in on 127.0.0.1
  // "host:port:connect-host:connect-port" entries: a name that leads the
  // connection elsewhere than it seemed to, as a rebinding name server does.
  std::vector<std::string> connect_to;
};

namespace detail {
// encrypt with the one-time key and salt given: RFC 8291's own example.
std::expected<std::string, PushError> encrypt_with(const Subscription& subscription, std::string_view payload,
                                                   const p256::Scalar& one_time, std::string_view salt);
}  // namespace detail

std::expected<void, PushError> send(const Subscription& subscription, std::string_view payload, const VapidKey& key,
                                    std::string_view contact, uint64_t now_s, const Transport& transport = {});

}  // namespace companion_client::push

template <>
struct json::Describe<companion_client::push::Subscription> {
  using T = companion_client::push::Subscription;
  static constexpr auto record = json::record<T>("Subscription", json::field("endpoint", &T::endpoint),
                                                 json::field("p256dh", &T::p256dh), json::field("auth", &T::auth))
                                     .with_exact_array_form();
};

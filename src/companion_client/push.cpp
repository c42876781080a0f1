/*
 * Encrypts a notification for one browser subscription, signs a token for its push service and
 * posts both. send runs the whole path: it checks the endpoint's scheme, encrypts, builds the
 * authorization, posts, and turns the HTTP status into a result. New signing keys and one-time
 * keys come from the same rejection loop over system randomness, and stored keys are read back
 * from base64url with the same range check. Failures travel up as PushError values.
 */
#include "companion_client/push.h"

#include <algorithm>

#include "platform/base64/base64url.h"
#include "platform/crypto/wipe.h"
#include "platform/errors/try.h"
#include "platform/http/failure.h"
#include "platform/sys/random.h"
#include "platform/text/utf8.h"
#include "companion_client/aes128gcm.h"
#include "companion_client/push_post.h"

namespace companion_client::push {

// No answer from the push service: the library's own words, as logged.
PushError to_error(std::type_identity<PushError>, const http::Failure& failure) {
  // post fails with an http::Failure while send returns a PushError, and this overload turns the
  // one into the other.
  return PushError::unreachable(failure.cause());
}

namespace {

constexpr std::string_view kJwtHeader = R"({"typ":"JWT","alg":"ES256"})";

// The result brings its own quotes, so the claims are joined without adding them.
std::string json_string(std::string_view text) { return json::write(std::string(text)); }

// The endpoint up to, not including, its third "/".
std::string_view audience(std::string_view endpoint) {
  size_t at = 0;
  for (int slash = 0; slash < 3; ++slash) {
    at = endpoint.find('/', at);
    // With fewer than three slashes there is no path, and the whole endpoint is the origin.
    if (at == std::string_view::npos) return endpoint;
    if (slash < 2) ++at;
  }
  return endpoint.substr(0, at);
}

std::expected<std::string, PushError> random_bytes(size_t n) {
  auto drawn = sys::random_bytes(n);
  if (!drawn) return std::unexpected(PushError::no_randomness(drawn.error().text()));
  std::string out(drawn->begin(), drawn->end());
  std::fill(drawn->begin(), drawn->end(), 0);
  return out;
}

std::expected<p256::Scalar, PushError> new_scalar() {
  // Draws again until the number lies between 0 and the group order. Reducing a number that is too
  // large would make some keys likelier than others.
  for (;;) {
    std::string drawn = TRY(random_bytes(32));
    p256::Scalar scalar{};
    std::copy(drawn.begin(), drawn.end(), scalar.begin());
    crypto::wipe(drawn);
    if (p256::valid_scalar(scalar)) return scalar;
    crypto::wipe(scalar);
  }
}

}  // namespace

std::string PushError::text() const {
  switch (kind_) {
    case Kind::BadSubscription:
      return "the subscription's keys are not valid";
    case Kind::TooLong:
      return "the notification is too long";
    case Kind::NoRandomness:
      return "no randomness from the system: " + detail_;
    case Kind::Refused:
      return "the push service refused it: " + detail_;
    case Kind::Unreachable:
      return "the push service is not reachable: " + detail_;
    case Kind::Gone:
      return "the subscription is gone (the browser unsubscribed)";
  }
  return {};
}

// Moving an array of bytes merely copies it, so the source has to be wiped by hand to leave one
// holder of the key.
VapidKey::VapidKey(VapidKey&& other) noexcept : scalar_(other.scalar_) { crypto::wipe(other.scalar_); }

VapidKey& VapidKey::operator=(VapidKey&& other) noexcept {
  // Without this test, assigning a key to itself would wipe it.
  if (this != &other) {
    scalar_ = other.scalar_;
    crypto::wipe(other.scalar_);
  }
  return *this;
}

VapidKey::~VapidKey() { crypto::wipe(scalar_); }

std::string VapidKey::to_b64() const {
  return base64::encode_url({reinterpret_cast<const char*>(scalar_.data()), scalar_.size()});
}

std::optional<VapidKey> VapidKey::from_b64(std::string_view text) {
  auto bytes = base64::decode_url(text::trim(text));
  // The upper bound must hold before the copy below, whose offset 32 - size would wrap round for a
  // longer input.
  if (!bytes || bytes->size() < 24 || bytes->size() > 32) return std::nullopt;
  p256::Scalar scalar{};
  // Aligned to the right, as the scalar is big-endian: 24 bytes land at indexes 8 to 31 behind
  // eight zeros, and the number keeps its value.
  std::copy(bytes->begin(), bytes->end(), scalar.begin() + (32 - bytes->size()));
  crypto::wipe(*bytes);
  std::optional<VapidKey> key;
  if (p256::valid_scalar(scalar)) key.emplace(scalar);
  crypto::wipe(scalar);
  return key;
}

std::string VapidKey::public_key() const { return base64::encode_url(p256::public_point(scalar_)); }

std::string VapidKey::authorization(std::string_view endpoint, std::string_view contact, uint64_t now_s) const {
  // The expiry is a bare number of seconds: 1700000000 plus 43200 gives 1700043200.
  const std::string claims = R"({"aud":)" + json_string(audience(endpoint)) + R"(,"exp":)" +
                             std::to_string(now_s + kTokenLifetimeS) + R"(,"sub":)" + json_string(contact) + "}";
  const std::string signing_input = base64::encode_url(kJwtHeader) + "." + base64::encode_url(claims);
  p256::Scalar copy = scalar_;
  // The signature covers the exact text that goes into the token, so the same string serves for
  // both. ES256 takes r and s as 64 raw bytes, which is what sign returns.
  const std::string signature = p256::sign(copy, signing_input);
  crypto::wipe(copy);
  return "vapid t=" + signing_input + "." + base64::encode_url(signature) + ", k=" + public_key();
}

std::expected<VapidKey, PushError> new_secret() {
  auto scalar = TRY(new_scalar());
  VapidKey key(scalar);
  crypto::wipe(scalar);
  return key;
}

namespace detail {

std::expected<std::string, PushError> encrypt_with(const Subscription& subscription, std::string_view payload,
                                                   const p256::Scalar& one_time, std::string_view salt) {
  const auto p256dh = base64::decode_url(text::trim(subscription.p256dh));
  auto auth = base64::decode_url(text::trim(subscription.auth));
  if (!p256dh || !auth) return std::unexpected(PushError::bad_subscription());
  // read_point must come before ecdh, which aborts on a point that does not decode. It also brings
  // compressed keys to the 65-byte form that the key derivation uses.
  const auto ua_public = p256::read_point(*p256dh);
  if (!ua_public || auth->size() != 16) return std::unexpected(PushError::bad_subscription());
  const std::string as_public = p256::public_point(one_time);
  std::string shared = p256::ecdh(one_time, *ua_public);
  // The browser's key goes before the sender's. The two sides derive the same secret only if they
  // keep this order.
  std::string ikm = webpush_ikm(shared, *auth, *ua_public, as_public);
  std::string body = aes128gcm(ikm, salt, as_public, payload);
  crypto::wipe(shared);
  crypto::wipe(ikm);
  crypto::wipe(*auth);
  return body;
}

}  // namespace detail

std::expected<std::string, PushError> encrypt(const Subscription& subscription, std::string_view payload) {
  // Checked before randomness is drawn. The encrypted body is 103 bytes longer than the payload,
  // so the limit of 3000 keeps it within 3103.
  if (payload.size() > kMaxPayload) return std::unexpected(PushError::too_long());
  auto one_time = TRY(new_scalar());
  // Kept as a result instead of returning at once, so that a failed draw still reaches the wipe of
  // the one-time key below.
  auto salt = random_bytes(16);
  auto body = salt ? detail::encrypt_with(subscription, payload, one_time, *salt)
                   : std::expected<std::string, PushError>(std::unexpected(salt.error()));
  crypto::wipe(one_time);
  return body;
}

std::expected<void, PushError> send(const Subscription& subscription, std::string_view payload, const VapidKey& key,
                                    std::string_view contact, uint64_t now_s, const Transport& transport) {
  if (!subscription.endpoint.starts_with("https://")) return std::unexpected(PushError::bad_subscription());
  const std::string body = TRY(encrypt(subscription, payload));
  const std::string authorization = key.authorization(subscription.endpoint, contact, now_s);
  const long status = TRY(detail::post(subscription.endpoint, body, authorization, transport));
  if (status >= 200 && status <= 299) return {};
  // These two statuses are kept apart from other refusals, so a caller can tell a dead
  // subscription from a passing failure.
  if (status == 404 || status == 410) return std::unexpected(PushError::gone());
  return std::unexpected(PushError::refused(static_cast<int>(status)));
}

}  // namespace companion_client::push

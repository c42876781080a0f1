/*
 * Tests push encryption, key storage, the authorization header, endpoint checks and the JSON forms
 * of a subscription. Encryption is held against the published RFC examples and also undone from
 * the browser's side by decrypt_as_browser, which needs the private key that belongs to the sample
 * subscription. The tests of send cover endpoints that are refused, so they expect errors and no
 * delivery.
 */
#include "companion_client/push.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base64/base64url.h"
#include "platform/crypto/aes_gcm.h"
#include "platform/crypto/hkdf.h"
#include "companion_client/aes128gcm.h"

namespace companion_client::push {
namespace {

// Bad base64url marks the test as failed but still returns an empty string, so the test runs on.
std::string b64(std::string_view text) {
  auto bytes = base64::decode_url(text);
  EXPECT_TRUE(bytes.has_value()) << text;
  return bytes.value_or("");
}

// The text must decode to at most 32 bytes, since the copy is not bounded by the array.
p256::Scalar scalar_b64(std::string_view text) {
  const std::string bytes = b64(text);
  p256::Scalar s{};
  std::copy(bytes.begin(), bytes.end(), s.begin());
  return s;
}

// RFC 8291, section 5.
const std::string kUaPrivate = "q1dXpw3UpT5VOmu_cf_v6ih07Aems3njxI-JWgLcM94";
// Its p256dh is the public half of kUaPrivate, which is why decrypt_as_browser can open what is
// encrypted for it.
const Subscription kRfcSubscription{
    "https://push.example.net/push/JzLQ3raZJfFBR0aqvOMsLrt54w4rJUsV",
    "BCVxsr7N_eNgVRqvHtD0zTZsEc6-VV-JvLexhqUzORcxaOzi6-AYWXvTBHm4bjyPjs7Vd8pZGH6SRpkNtoIAiw4",
    "BTBZMqHH6r4Tts7J_aSIgg"};

TEST(PushEncryption, Rfc8188Example) {
  // Section 3.1: "I am the walrus", no key id.
  const std::string body =
      detail::aes128gcm(b64("yqdlZ-tYemfogSmv7Ws5PQ"), b64("I1BsxtFttlv3u_Oo94xnmw"), "", "I am the walrus");
  // Without a key id the header is 21 bytes, so the body has 21 + 15 + 1 + 16 = 53 bytes, or 71
  // characters of base64url.
  EXPECT_EQ(base64::encode_url(body), "I1BsxtFttlv3u_Oo94xnmwAAEAAA-NAVub2qFgBEuQKRapoZu-IxkIva3MEB1PD-ly8Thjg");
}

TEST(PushEncryption, Rfc8291Example) {
  // encrypt_with takes the one-time key and the salt from outside, so the body is the same on each
  // run and can be compared byte for byte.
  const auto body =
      detail::encrypt_with(kRfcSubscription, "When I grow up, I want to be a watermelon",
                           scalar_b64("yfWPiYE-n46HLnH0KqZOF1fJJU3MYrct3AELtAQ-oRw"), b64("DGv6ra1nlYgDCS1FRnbzlw"));
  ASSERT_TRUE(body.has_value());
  EXPECT_EQ(base64::encode_url(*body),
            "DGv6ra1nlYgDCS1FRnbzlwAAEABBBP4z9KsN6nGRTbVYI_c7VJSPQTBtkgcy27mlmlMoZIIgDll6e3vCYLocInmYWAmS6TlzAC8wEqKK"
            "6PBru3jl7A_yl95bQpu6cVPTpK4Mqgkf1CXztLVBSt2Ks3oZwbuwXPXLWyouBWLVWGNWQexSgSxsj_Qulcy4a-fN");
}

// What a browser does with a body: RFC 8291 from the user agent's side.
std::optional<std::string> decrypt_as_browser(std::string_view body) {
  // The header takes 16 + 4 + 1 + 65 = 86 bytes. The smallest record, for an empty payload, adds
  // the 0x02 byte and a 16-byte tag.
  if (body.size() < 86 + 17) return std::nullopt;
  const std::string_view salt = body.substr(0, 16);
  // Skips the salt (16), the record size (4) and the key id length (1).
  const std::string_view as_public = body.substr(21, 65);
  const std::string ua_public = *p256::read_point(b64(kRfcSubscription.p256dh));
  // The browser's private key times the sender's public point gives the same x as the sender's
  // private key times the browser's public point.
  const std::string shared = p256::ecdh(scalar_b64(kUaPrivate), as_public);
  const std::string ikm = detail::webpush_ikm(shared, b64(kRfcSubscription.auth), ua_public, as_public);
  const std::string prk = crypto::hkdf_extract(salt, ikm);
  using namespace std::string_view_literals;
  // The sv suffix keeps the zero byte at the end of each label, which is part of the HKDF input; a
  // plain literal would be cut before it. The body is a single record with sequence number zero,
  // so the derived nonce is used as it is.
  auto plain = crypto::gcm_open(crypto::hkdf_expand(prk, "Content-Encoding: aes128gcm\0"sv, 16),
                                crypto::hkdf_expand(prk, "Content-Encoding: nonce\0"sv, 12), {}, body.substr(86));
  // The 0x02 byte marks the last record. The test for an empty text has to come before back(),
  // which needs at least one character.
  if (!plain || plain->empty() || plain->back() != '\x02') return std::nullopt;
  plain->pop_back();
  return std::move(*plain);
}

TEST(PushEncryption, BodiesHaveTheirLayoutAndDecryptForTheBrowser) {
  // Runs from the empty payload to the longest one allowed, to cover both ends of the length
  // check.
  for (const size_t n : {size_t{0}, size_t{1}, size_t{100}, kMaxPayload}) {
    const std::string payload(n, 'p');
    const auto body = encrypt(kRfcSubscription, payload);
    ASSERT_TRUE(body.has_value()) << n;
    // The overhead is 86 bytes of header, 1 marker byte and 16 bytes of tag, so 100 bytes of
    // payload give 203.
    EXPECT_EQ(body->size(), n + 103);
    // The record size 4096 in big-endian. The length 4 is passed because the literal starts with a
    // zero byte and would otherwise give an empty string.
    EXPECT_EQ(body->substr(16, 4), std::string("\0\0\x10\0", 4));
    EXPECT_EQ(static_cast<uint8_t>((*body)[20]), 65);
    EXPECT_EQ(static_cast<uint8_t>((*body)[21]), 0x04);
    EXPECT_EQ(decrypt_as_browser(*body), payload);
  }
  // The same payload twice must share nothing: salt, one-time key and ciphertext are compared one
  // by one, as a fixed salt or key would still decrypt.
  const auto a = encrypt(kRfcSubscription, "same");
  const auto b = encrypt(kRfcSubscription, "same");
  EXPECT_NE(a->substr(0, 16), b->substr(0, 16));
  EXPECT_NE(a->substr(21, 65), b->substr(21, 65));
  EXPECT_NE(a->substr(86), b->substr(86));
}

TEST(PushEncryption, RefusesBadKeysAndLongPayloads) {
  EXPECT_EQ(encrypt(kRfcSubscription, std::string(kMaxPayload + 1, 'x')).error(), PushError::too_long());
  // Too long wins over bad keys: the length is looked at first.
  EXPECT_EQ(encrypt({"https://x", "!", "!"}, std::string(kMaxPayload + 1, 'x')).error(), PushError::too_long());

  const std::string point = b64(kRfcSubscription.p256dh);
  std::string off_curve = point;
  off_curve[64] = static_cast<char>(off_curve[64] ^ 1);
  // In turn: a padding sign on either key, a secret one byte short and one byte long, a point off
  // the curve, 33 bytes that still begin with 0x04, and an empty key.
  const std::vector<Subscription> bad = {
      {kRfcSubscription.endpoint, kRfcSubscription.p256dh + "=", kRfcSubscription.auth},
      {kRfcSubscription.endpoint, kRfcSubscription.p256dh, kRfcSubscription.auth + "="},
      {kRfcSubscription.endpoint, kRfcSubscription.p256dh, base64::encode_url(std::string(15, 'a'))},
      {kRfcSubscription.endpoint, kRfcSubscription.p256dh, base64::encode_url(std::string(17, 'a'))},
      {kRfcSubscription.endpoint, base64::encode_url(off_curve), kRfcSubscription.auth},
      {kRfcSubscription.endpoint, base64::encode_url(point.substr(0, 33)), kRfcSubscription.auth},
      {kRfcSubscription.endpoint, "", kRfcSubscription.auth},
  };
  for (const auto& s : bad)
    EXPECT_EQ(encrypt(s, "hi").error(), PushError::bad_subscription()) << s.p256dh << " " << s.auth;

  // White space around either key is no fault; other point forms are read.
  const Subscription spaced{kRfcSubscription.endpoint, " \n" + kRfcSubscription.p256dh + "\t",
                            "\r\n" + kRfcSubscription.auth + " "};
  EXPECT_EQ(decrypt_as_browser(*encrypt(spaced, "hi")), "hi");
  const bool y_odd = (static_cast<uint8_t>(point[64]) & 1) != 0;
  // The browser derives its key from the 65-byte form, so this decrypts just because the sender
  // expands the compressed point before using it.
  const Subscription compressed{kRfcSubscription.endpoint,
                                base64::encode_url(std::string(1, y_odd ? '\x03' : '\x02') + point.substr(1, 32)),
                                kRfcSubscription.auth};
  EXPECT_EQ(decrypt_as_browser(*encrypt(compressed, "hi")), "hi");
}

TEST(VapidKey, StoredTextRoundTrips) {
  const auto key = new_secret();
  ASSERT_TRUE(key.has_value());
  const std::string text = key->to_b64();
  // 32 bytes are 256 bits, which take 43 characters of 6 bits when no padding is written. The 65
  // bytes of the public key take 87 in the same way.
  EXPECT_EQ(text.size(), 43u);
  EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  EXPECT_EQ(VapidKey::from_b64(text), key);
  // Text read back from storage may have picked up white space at its ends, which from_b64 trims.
  EXPECT_EQ(VapidKey::from_b64(" \n" + text + "\r\n "), key);
  const std::string pub = key->public_key();
  EXPECT_EQ(pub.size(), 87u);
  EXPECT_EQ(b64(pub).size(), 65u);
  EXPECT_EQ(b64(pub)[0], '\x04');
}

TEST(VapidKey, MovingAKeyLeavesNoCopyOfItsSecretBehind) {
  const VapidKey original = *new_secret();
  // A real copy, so original keeps the secret to compare with after first has been moved from.
  VapidKey first = original;
  VapidKey second(std::move(first));
  EXPECT_EQ(second, original);
  // Reading a moved-from key is meant here: zeros in the source are part of what VapidKey
  // promises.
  EXPECT_EQ(first.scalar(), p256::Scalar{});
  VapidKey third = *new_secret();
  third = std::move(second);
  EXPECT_EQ(third, original);
  EXPECT_EQ(second.scalar(), p256::Scalar{});
  EXPECT_FALSE(p256::valid_scalar(second.scalar())) << "what is left is no key";
}

TEST(VapidKey, RefusesWhatIsNotAStoredKey) {
  const std::string good = VapidKey(scalar_b64("yfWPiYE-n46HLnH0KqZOF1fJJU3MYrct3AELtAQ-oRw")).to_b64();
  std::string dirty_tail = good;
  // 43 characters carry 258 bits for 256, so the last two bits must be zero. The text ends in "w"
  // (48), and "x" (49) sets one of those spare bits.
  dirty_tail.back() = static_cast<char>(dirty_tail.back() + 1);
  // After the padding and alphabet cases come lengths just outside 24 to 32 bytes, then two
  // numbers of the right length that are not scalars: zero and the group order.
  const std::vector<std::string> refused = {
      good + "=",
      good.substr(0, 10) + "+" + good.substr(11),
      good.substr(0, 10) + "/" + good.substr(11),
      dirty_tail,
      base64::encode_url(std::string(23, '\x01')),
      base64::encode_url(std::string(33, '\x01')),
      base64::encode_url(std::string(32, '\0')),
      base64::encode_url(b64("_____wAAAAD__________7zm-q2nF56E87nKwvxjJVE")),  // the group order
  };
  for (const auto& text : refused) EXPECT_EQ(VapidKey::from_b64(text), std::nullopt) << text;

  const auto short_key = VapidKey::from_b64(base64::encode_url(std::string(24, '\x07')));
  ASSERT_TRUE(short_key.has_value());
  p256::Scalar expected{};
  // Expects the 24 bytes at the low end of the number, with eight zero bytes in front.
  std::fill(expected.begin() + 8, expected.end(), 7);
  EXPECT_EQ(short_key->scalar(), expected);
}

// Holds the header, claims and signature decoded, but the key as base64url text, so it can be
// compared with public_key directly.
struct Token {
  std::string header;
  std::string claims;
  std::string signature;
  std::string key;
};

Token parse(std::string_view value) {
  EXPECT_TRUE(value.starts_with("vapid t="));
  const size_t comma = value.find(", k=");
  // "vapid t=" has 8 characters and ", k=" has 4, which gives the offsets here and in the return
  // below.
  const std::string token(value.substr(8, comma - 8));
  const size_t dot1 = token.find('.');
  const size_t dot2 = token.find('.', dot1 + 1);
  // A third dot would mean a fourth part, while a signed token has three.
  EXPECT_EQ(token.find('.', dot2 + 1), std::string::npos);
  return {b64(token.substr(0, dot1)), b64(token.substr(dot1 + 1, dot2 - dot1 - 1)), b64(token.substr(dot2 + 1)),
          std::string(value.substr(comma + 4))};
}

TEST(VapidKey, AuthorizationCarriesTheOriginAndTwelveHours) {
  const VapidKey key(scalar_b64("yfWPiYE-n46HLnH0KqZOF1fJJU3MYrct3AELtAQ-oRw"));
  struct Case {
    std::string endpoint;
    std::string audience;
  };
  // The origin keeps its port, and comes out the same whether the endpoint has a path, a lone
  // slash or neither.
  const std::vector<Case> cases = {
      {"https://push.example:8443/wpush/v2/abc", "https://push.example:8443"},
      {"https://push.example", "https://push.example"},
      {"https://push.example/", "https://push.example"},
  };
  for (const auto& c : cases) {
    const std::string value = key.authorization(c.endpoint, "https://korvale.example/", 1'700'000'000);
    // Equal inputs give an equal header because the signature's nonce is derived from the key and
    // message, not drawn at random.
    EXPECT_EQ(value, key.authorization(c.endpoint, "https://korvale.example/", 1'700'000'000));
    const Token t = parse(value);
    EXPECT_EQ(t.header, R"({"typ":"JWT","alg":"ES256"})");
    // Compared as exact text, so the order of the claims and the lack of spaces are fixed too.
    EXPECT_EQ(t.claims, R"({"aud":")" + c.audience + R"(","exp":1700043200,"sub":"https://korvale.example/"})");
    EXPECT_EQ(t.signature.size(), 64u);
    EXPECT_EQ(t.key, key.public_key());
  }
}

TEST(Push, OnlyHttpsEndpointsAreSentTo) {
  const VapidKey key(scalar_b64("yfWPiYE-n46HLnH0KqZOF1fJJU3MYrct3AELtAQ-oRw"));
  // Covers plain HTTP, the right scheme in capitals, a prefix one slash short and an empty
  // endpoint.
  for (const std::string endpoint : {"http://push.example/x", "HTTPS://push.example/x", "https:/", ""}) {
    Subscription s = kRfcSubscription;
    s.endpoint = endpoint;
    // Refused before the payload is looked at, and before any traffic.
    EXPECT_EQ(send(s, std::string(kMaxPayload + 1, 'x'), key, "https://k.example", 1).error(),
              PushError::bad_subscription());
  }
}

TEST(Push, LocalAddressesAreNeverPostedTo) {
  const VapidKey key(scalar_b64("yfWPiYE-n46HLnH0KqZOF1fJJU3MYrct3AELtAQ-oRw"));
  // Covers IPv4 and IPv6 loopback, a name that leads to loopback, and a link-local address.
  for (const std::string endpoint :
       {"https://127.0.0.1:1/x", "https://localhost:1/x", "https://[::1]:1/x", "https://169.254.169.254/latest"}) {
    Subscription s = kRfcSubscription;
    s.endpoint = endpoint;
    // No transport is passed, so the defaults apply and local addresses are not allowed.
    const auto result = send(s, "hi", key, "https://k.example", 1);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), PushError::Kind::Unreachable) << endpoint;
    // A refused connection would be Unreachable too. The wording shows that the address itself was
    // the reason.
    EXPECT_NE(result.error().text().find("is not a public address"), std::string::npos) << result.error().text();
  }
}

TEST(Subscription, ReadsItsStoredForms) {
  using Stored = std::optional<Subscription>;
  const Subscription s{"https://p.example/1", "P", "A"};
  EXPECT_EQ(json::write(s), R"({"endpoint":"https://p.example/1","p256dh":"P","auth":"A"})");
  // A stored null reads as no subscription, which is not an error.
  EXPECT_EQ(json::read<Stored>("null").value(), Stored{});
  // Fields are matched by name in whatever order they come, and the unknown "x" is passed over.
  EXPECT_EQ(json::read<Stored>(R"({"auth":"A","x":[1],"p256dh":"P","endpoint":"https://p.example/1"})").value(),
            Stored{s});
  // The array form has no names, so its values are taken in the order endpoint, p256dh, auth.
  EXPECT_EQ(json::read<Stored>(R"(["https://p.example/1","P","A"])").value(), Stored{s});
  struct Case {
    std::string text;
    std::string error;
  };
  // Field names are case-sensitive, a repeated field is an error even though unknown ones are
  // ignored, and an array must have exactly three elements.
  const std::vector<Case> cases = {
      {R"({"p256dh":"P","auth":"A"})", "missing field `endpoint`"},
      {R"({"endpoint":"e","auth":"A"})", "missing field `p256dh`"},
      {R"({"endpoint":"e","p256dh":"P"})", "missing field `auth`"},
      {R"({"endpoint":"e","p256dh":"P","auth":"A","auth":"B"})", "duplicate field `auth`"},
      {R"({"Endpoint":"e","p256dh":"P","auth":"A"})", "missing field `endpoint`"},
      {R"(["e","P"])", "struct Subscription with 3 elements"},
      {R"(["e","P","A","B"])", "struct Subscription with 3 elements"},
      {R"("e")", "struct Subscription"},
  };
  for (const auto& c : cases) {
    const auto read = json::read<Subscription>(c.text);
    ASSERT_FALSE(read.has_value()) << c.text;
    // Looks for the message as a part of the error text, so whatever else the reader adds does not
    // matter.
    EXPECT_NE(read.error().text().find(c.error), std::string::npos) << c.text << ": " << read.error().text();
  }
}

// Compares whole strings, so a change of wording in PushError::text has to be made here as well.
TEST(PushError, TextsAreFixed) {
  EXPECT_EQ(PushError::bad_subscription().text(), "the subscription's keys are not valid");
  EXPECT_EQ(PushError::too_long().text(), "the notification is too long");
  EXPECT_EQ(PushError::no_randomness("x").text(), "no randomness from the system: x");
  EXPECT_EQ(PushError::refused(413).text(), "the push service refused it: HTTP 413");
  EXPECT_EQ(PushError::unreachable("timed out").text(), "the push service is not reachable: timed out");
  EXPECT_EQ(PushError::gone().text(), "the subscription is gone (the browser unsubscribed)");
}

}  // namespace
}  // namespace companion_client::push

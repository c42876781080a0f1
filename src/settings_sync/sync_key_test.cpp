// The sync key, its code and sealed blobs. The expected bytes were computed
// outside this code: the derived keys with `openssl kdf` and Python's
// cryptography (HKDF-SHA256, no salt), the blobs with its AESGCM.
#include "settings_sync/sync_key.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "platform/base64/base64url.h"

namespace {

using settings_sync::SyncError;
using settings_sync::SyncKey;

// Bytes 0 to 31 in order, the key behind the fixed blobs and the fixed code in these tests.
SyncKey counting_key() {
  SyncKey::Bytes bytes{};
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
  return SyncKey(bytes);
}

SyncKey filled_key(std::uint8_t value) {
  SyncKey::Bytes bytes{};
  bytes.fill(value);
  return SyncKey(bytes);
}

// Two lowercase digits a byte, high half first: 0x16 gives "16".
std::string hex(const SyncKey::Bytes& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// The ASSERT lines leave only this helper, not the test that called it; they keep the lines after
// them from reading an error or a kind that is not there.
void expect_mismatch(const std::expected<std::string, SyncError>& opened, const std::string& name) {
  ASSERT_FALSE(opened);
  const auto* mismatch = opened.error().as<SyncError::CodeMismatch>();
  ASSERT_NE(mismatch, nullptr);
  EXPECT_EQ(mismatch->name, name);
}

// Computers agree on the cipher key only if they derive it alike, so a changed label, salt or
// output length must fail here.
TEST(SyncKey, DerivesTheCipherKeyWithHkdfSha256) {
  const struct {
    SyncKey key;
    const char* derived;
  } cases[] = {
      {counting_key(), "16e4f5b8f28edcf6f171508bff09d650df4be24d3b8b1f18b3632a97a0e5a2f1"},
      {filled_key(0xff), "6d145fbdc794b728fd7e2a2cdb5bca00b5770b3fb98a375fee32283fda39d2b6"},
      {filled_key(0), "05967a37f7eb9336c1d144e9194b250ab65738f322921bc51cf04c0d91f9c82c"},
  };
  for (const auto& c : cases) {
    auto derived = c.key.cipher();
    ASSERT_TRUE(derived);
    EXPECT_EQ(hex(*derived), c.derived);
  }
}

// Blobs from outside pin the format itself: a change made to seal and open together would still
// pass a round trip, but not this.
TEST(SyncKey, OpensBlobsSealedElsewhere) {
  const SyncKey key = counting_key();
  auto caps = key.open("agent-caps", "ZGVmZ2hpamtsbW5vACCQre0-b2zY10FC3LIp1375-qnYs0eIqiGSDmu-qeTd");
  ASSERT_TRUE(caps) << caps.error().to_string();
  EXPECT_EQ(*caps, R"({"claude_code":2})");
  // The space in front and the line feed behind are trimmed before decoding. The blob is 38
  // characters, 28 bytes, so nothing is left for the plaintext.
  auto empty = key.open("agent-roles", " ZGVmZ2hpamtsbW5vPV7jd1QVZg8NJzSVJiRmFQ\n");
  ASSERT_TRUE(empty) << empty.error().to_string();
  EXPECT_EQ(*empty, "");
}

TEST(SyncKey, SealsWithAFreshNonceEachTime) {
  const SyncKey key = counting_key();
  const std::string text = R"({"accounts":[{"name":"work"}]})";
  auto one = key.seal("agent-accounts", text);
  auto two = key.seal("agent-accounts", text);
  ASSERT_TRUE(one && two);
  EXPECT_NE(*one, *two);
  // 28 is the 12-byte nonce and the 16-byte tag; the ciphertext is as long as the text.
  EXPECT_EQ(base64::decode_url(*one)->size(), text.size() + 28);
  EXPECT_EQ(key.open("agent-accounts", *one).value(), text);
  EXPECT_EQ(key.open("agent-accounts", *two).value(), text);

  auto empty = key.seal("agent-caps", "");
  ASSERT_TRUE(empty);
  // 28 bytes are nine groups of three, 36 characters, and one byte over, which takes two more
  // without padding.
  EXPECT_EQ(empty->size(), 38u);
  EXPECT_EQ(key.open("agent-caps", *empty).value(), "");
}

TEST(SyncKey, RefusesEveryChangedBlobAlike) {
  const SyncKey key = counting_key();
  const std::string blob = key.seal("agent-caps", R"({"codex":1})").value();
  const std::string raw = *base64::decode_url(blob);
  std::vector<std::pair<std::string, std::string>> cases;  // what, blob text
  // One byte from each part of the blob: 0 is in the nonce, 12 is the first of the ciphertext, the
  // last is in the tag.
  for (size_t byte : {size_t{0}, size_t{12}, raw.size() - 1}) {
    std::string flipped = raw;
    flipped[byte] = static_cast<char>(flipped[byte] ^ 0x01);
    cases.emplace_back("bit flipped in byte " + std::to_string(byte), base64::encode_url(flipped));
  }
  // One byte short of nonce and tag, so the length check refuses it before any decryption.
  cases.emplace_back("truncated to 27 bytes", base64::encode_url(raw.substr(0, 27)));
  // The plaintext is 11 bytes and the blob 39, so the 38 left pass the length check and it is the
  // tag that fails.
  cases.emplace_back("tag cut off", base64::encode_url(raw.substr(0, raw.size() - 1)));
  cases.emplace_back("empty", "");
  cases.emplace_back("padded", blob + "=");
  cases.emplace_back("standard alphabet", blob + "+");
  for (const auto& [what, text] : cases) {
    SCOPED_TRACE(what);
    expect_mismatch(key.open("agent-caps", text), "agent-caps");
  }
  SCOPED_TRACE("another name, another key");
  // The blob is intact here; only the associated data differs, and after it only the key.
  expect_mismatch(key.open("agent-roles", blob), "agent-roles");
  expect_mismatch(filled_key(7).open("agent-caps", blob), "agent-caps");
  EXPECT_EQ(key.open("agent-roles", blob).error().to_string(),
            "this computer's sync code does not match your other computers' (agent-roles could not be opened)");
}

// A reader that knows only the blob's layout: 12 nonce bytes, the
// ciphertext, a 16-byte tag; AES-256-GCM under HKDF-SHA256 of the key (no
// salt, the fixed label) with the document name as associated data.
std::optional<std::string> open_knowing_only_the_layout(const SyncKey::Bytes& key, const std::string& name,
                                                        const std::string& blob) {
  const auto raw = base64::decode_url(blob);
  // Also keeps `length` below from wrapping round under zero.
  if (!raw || raw->size() < 28) return std::nullopt;
  const auto* bytes = reinterpret_cast<const unsigned char*>(raw->data());
  unsigned char zeros[32] = {};
  unsigned char prk[32];
  unsigned char aes[32];
  unsigned int n = 0;
  // HKDF's extract step: the salt, here 32 zero bytes, is the HMAC key and the sync key is the
  // message.
  HMAC(EVP_sha256(), zeros, 32, key.data(), key.size(), prk, &n);
  // HKDF's expand step hashes the info followed by a counter byte. The 32 bytes wanted are one
  // SHA-256 output, so the first block, counter 1, is enough.
  const std::string info = std::string(settings_sync::kKeyLabel) + '\x01';
  HMAC(EVP_sha256(), prk, 32, reinterpret_cast<const unsigned char*>(info.data()), info.size(), aes, &n);
  const size_t length = raw->size() - 28;
  std::string out(length, '\0');
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  int len = 0;
  // The order matters to OpenSSL: the name goes in first, with no output buffer, which marks it as
  // associated data; then the ciphertext; the tag must be set before the final call, which gives 1
  // only when it matches.
  bool ok = EVP_DecryptInit_ex(c, EVP_aes_256_gcm(), nullptr, aes, bytes) == 1 &&
            EVP_DecryptUpdate(c, nullptr, &len, reinterpret_cast<const unsigned char*>(name.data()),
                              static_cast<int>(name.size())) == 1 &&
            EVP_DecryptUpdate(c, reinterpret_cast<unsigned char*>(out.data()), &len, bytes + 12,
                              static_cast<int>(length)) == 1 &&
            EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_TAG, 16, const_cast<unsigned char*>(bytes + 12 + length)) == 1 &&
            EVP_DecryptFinal_ex(c, reinterpret_cast<unsigned char*>(out.data()) + length, &len) == 1;
  // Freed before the result is looked at, so a refused blob does not leak the context.
  EVP_CIPHER_CTX_free(c);
  if (!ok) return std::nullopt;
  return out;
}

TEST(SyncKey, AStampedSealKeepsItsStampInTheNonceAndOpensForAReaderThatKnowsNothingOfIt) {
  const SyncKey key = counting_key();
  const std::uint64_t stamp = 1'790'000'000'123;  // 2026-09-21
  const std::string text = R"({"claude_code":4})";
  auto sealed = key.seal("agent-caps", text, stamp);
  ASSERT_TRUE(sealed) << sealed.error().to_string();
  const std::string raw = base64::decode_url(*sealed).value();
  EXPECT_EQ(raw.size(), text.size() + 28);
  // 1,790,000,000,123 is 0x01a0c4506c7b, written highest byte first.
  EXPECT_EQ(raw.substr(0, 6), std::string("\x01\xa0\xc4\x50\x6c\x7b", 6));
  EXPECT_EQ(open_knowing_only_the_layout(key.bytes(), "agent-caps", *sealed), text);
  EXPECT_EQ(open_knowing_only_the_layout(key.bytes(), "agent-roles", *sealed), std::nullopt);
  EXPECT_EQ(key.open("agent-caps", *sealed).value(), text);
  // Two seals of one stamp still differ: half the nonce stays random.
  EXPECT_NE(key.seal("agent-caps", text, stamp).value(), *sealed);

  // Both ends of the range: a stamp exactly a day (86,400,000 ms) past the reader's clock still
  // counts and one millisecond more does not, while 400 days of age do no harm. 1,700,000,000,000
  // lies below kStampedSince. Each blob opens all the same; only the stamp is absent.
  const struct {
    const char* what;
    std::string blob;
    std::uint64_t now;
    std::optional<std::uint64_t> stamp;
  } cases[] = {
      {"read on the day", *sealed, stamp, stamp},
      {"read later", *sealed, stamp + 400ull * 86'400'000, stamp},
      {"read by a clock a day behind", *sealed, stamp - 86'400'000, stamp},
      {"read by a clock more than a day behind", *sealed, stamp - 86'400'001, std::nullopt},
      {"stamped before stamps were sealed", key.seal("agent-caps", text, 1'700'000'000'000).value(), stamp,
       std::nullopt},
      {"sealed by an older build", "ZGVmZ2hpamtsbW5vACCQre0-b2zY10FC3LIp1375-qnYs0eIqiGSDmu-qeTd", stamp,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto opened = key.open_stamped("agent-caps", c.blob, c.now);
    ASSERT_TRUE(opened) << opened.error().to_string();
    EXPECT_EQ(opened->stamp, c.stamp);
  }
  EXPECT_EQ(key.open_stamped("agent-caps", "ZGVmZ2hpamtsbW5vACCQre0-b2zY10FC3LIp1375-qnYs0eIqiGSDmu-qeTd", stamp)
                ->plaintext,
            R"({"claude_code":2})");
  // The stamp cannot be changed without the blob refused.
  std::string moved = raw;
  // Byte 5 is the stamp's lowest, so 0x7b becomes 0x7c and the time moves by one millisecond. That
  // is still plausible, so it is the tag that refuses the blob.
  moved[5] = static_cast<char>(moved[5] + 1);
  EXPECT_FALSE(key.open_stamped("agent-caps", base64::encode_url(moved), stamp));
}

TEST(SyncKey, CodesAreUnpaddedBase64UrlOfTheBytes) {
  EXPECT_EQ(counting_key().code(), "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8");
  auto key = SyncKey::generate();
  ASSERT_TRUE(key);
  const std::string code = key->code();
  // 30 of the 32 bytes make 40 characters and the last two make three.
  EXPECT_EQ(code.size(), 43u);
  EXPECT_EQ(code.find_first_of("=+/"), std::string::npos);
  EXPECT_EQ(SyncKey::from_code(code), key);
  EXPECT_NE(SyncKey::generate().value(), *key);
}

TEST(SyncKey, ReadsOnlyCodesOfExactly32Bytes) {
  const std::string code = counting_key().code();
  // The last one starts with the ideographic space, three bytes in UTF-8, so trimming has to go
  // beyond ASCII.
  for (const std::string& good : {code, " " + code, code + "\n", "\t" + code + " \r\n", "\u3000" + code}) {
    EXPECT_EQ(SyncKey::from_code(good), counting_key()) << good;
  }
  std::string last_bits = code;
  // 43 characters carry 258 bits for a key of 256, and the two left over must be zero. '8' stands
  // for 60 and '9' for 61, which sets the lowest of them.
  last_bits.back() = '9';  // sets a bit the last character leaves over
  // In order: padding, 44 characters that decode to 33 bytes, 42 that give 31, a character outside
  // the alphabet, the leftover bit, nothing at all, and a space inside, which trimming does not
  // reach.
  for (const std::string& bad : {code + "=", code + "A", code.substr(1), code.substr(0, 42) + "*", last_bits,
                                 std::string(), code.substr(0, 20) + " " + code.substr(20)}) {
    EXPECT_EQ(SyncKey::from_code(bad), std::nullopt) << bad;
  }
}

TEST(SyncKey, RefusesAPlaintextTooLongToSeal) {
  // Only the length is looked at: the bytes behind it are never read.
  const char byte = 0;
  // One byte past the longest plaintext allowed. The name is short, so the refusal comes from
  // gcm_seal and not from the name check ahead of it.
  const std::string_view huge(&byte, settings_sync::kMaxPlaintext + 1);
  auto sealed = counting_key().seal("agent-caps", huge);
  ASSERT_FALSE(sealed);
  ASSERT_NE(sealed.error().as<SyncError::Local>(), nullptr);
  EXPECT_EQ(sealed.error().to_string(), "sealing failed");
}

}  // namespace

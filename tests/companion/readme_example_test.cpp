// The companion wire's README is what a companion's author works from:
// its labels, role bytes and worked example (code, keys, one sealed frame,
// one sync blob) must be what this build does. Every value is read from the
// README itself, so a change on either side fails here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "platform/base64/base64url.h"
#include "platform/crypto/aes_gcm.h"
#include "platform/crypto/hkdf.h"
#include "companion_client/seal.h"
#include "companion_wire/item.h"
#include "companion_wire/message.h"
#include "settings_sync/sync_key.h"
#include "test_support/test_support.h"

namespace {

using companion_client::seal::Pairing;
using companion_wire::Role;

std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

std::string unhex(std::string_view text) {
  std::string out;
  for (size_t i = 0; i + 1 < text.size(); i += 2) out += static_cast<char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16));
  return out;
}

// HKDF-SHA256 without salt, as the README describes it.
std::string derive(std::string_view secret, std::string_view label, size_t length) {
  return crypto::hkdf_expand(crypto::hkdf_extract({}, secret), label, length);
}

// AES-GCM as the README's frames use it: the ciphertext, then the tag.
std::string gcm_seal(std::string_view key, std::string_view nonce, std::string_view aad, std::string_view text) {
  auto sealed = crypto::gcm_seal(key, nonce, aad, text);
  EXPECT_TRUE(sealed) << "the example's key or nonce is not of AES-GCM's sizes";
  return sealed ? *sealed : std::string();
}

class ReadmeExample : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* source = std::getenv("KORVALE_TEST_SOURCE_DIR");
    ASSERT_NE(source, nullptr) << "KORVALE_TEST_SOURCE_DIR names the source tree";
    readme_ = test_support::read_text(std::filesystem::path(source) / "src" / "companion_wire" / "README.md");
    const size_t section = readme_.find("## The companion's protocol");
    ASSERT_NE(section, std::string::npos);
    const size_t block = readme_.find("```text\n", section);
    ASSERT_NE(block, std::string::npos);
    const size_t end = readme_.find("```", block + 8);
    std::string_view lines = std::string_view(readme_).substr(block + 8, end - block - 8);
    while (!lines.empty()) {
      const size_t eol = lines.find('\n');
      const std::string_view line = lines.substr(0, eol);
      lines.remove_prefix(eol == std::string_view::npos ? lines.size() : eol + 1);
      const size_t colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      std::string_view value = line.substr(colon + 1);
      value.remove_prefix(std::min(value.find_first_not_of(' '), value.size()));
      example_[std::string(line.substr(0, colon))] = std::string(value);
    }
  }

  // The example's value on the line `name`; the test fails when there is none.
  std::string value(const std::string& name) {
    auto it = example_.find(name);
    EXPECT_NE(it, example_.end()) << "no line '" << name << "' in the README's example";
    return it == example_.end() ? std::string() : it->second;
  }

  // The quoted label of the table row that begins with `row`.
  std::string label(std::string_view row) {
    const size_t at = readme_.find(std::string("| ") + std::string(row) + " | \"");
    EXPECT_NE(at, std::string::npos) << row;
    if (at == std::string::npos) return {};
    const size_t open = readme_.find('"', at);
    return readme_.substr(open + 1, readme_.find('"', open + 1) - open - 1);
  }

  std::string readme_;
  std::map<std::string, std::string> example_;
};

TEST_F(ReadmeExample, PairingCodeKeysAndFrameAreThisBuilds) {
  const std::string key_label = label("sealing key");
  const std::string channel_label = label("channel");
  EXPECT_EQ(key_label.size(), 20u);
  EXPECT_EQ(channel_label.size(), 24u);

  auto pairing = Pairing::from_code(value("pairing code"));
  ASSERT_TRUE(pairing);
  std::string secret;
  for (int i = 0; i < 32; ++i) secret += static_cast<char>(i);
  EXPECT_EQ(base64::decode_url(value("pairing code")), secret);
  EXPECT_EQ(pairing->code(), value("pairing code"));

  EXPECT_EQ(hex(derive(secret, key_label, 32)), value("sealing key"));
  EXPECT_EQ(hex(derive(secret, channel_label, 16)), value("channel"));
  EXPECT_EQ(pairing->channel(), value("channel"));

  // The associated data: the channel, then "C" for a companion.
  const std::string aad = unhex(value("associated"));
  EXPECT_EQ(aad, value("channel") + "C");
  EXPECT_EQ(value("sender"), "companion");

  auto envelope = companion_wire::read_envelope(value("envelope"));
  ASSERT_TRUE(envelope);
  EXPECT_EQ(companion_wire::write_envelope(*envelope), value("envelope"));
  const std::string nonce = unhex(value("nonce"));
  ASSERT_EQ(nonce.size(), companion_client::seal::kNonceSize);
  companion_client::seal::Nonce n{};
  std::copy(nonce.begin(), nonce.end(), reinterpret_cast<char*>(n.data()));

  const std::string frame = pairing->seal_with_nonce(Role::companion, *envelope, n);
  EXPECT_EQ(frame, value("frame (text)"));
  EXPECT_EQ(hex(*base64::decode_url(frame)), value("frame (hex)"));
  // The frame is exactly what the README says: nonce, then AES-256-GCM
  // under the documented key and associated data.
  const std::string key = unhex(value("sealing key"));
  EXPECT_EQ(value("frame (hex)"), hex(nonce + gcm_seal(key, nonce, aad, value("envelope"))));
  EXPECT_EQ(pairing->open(Role::companion, value("frame (text)")), *envelope);
  EXPECT_FALSE(pairing->open(Role::desktop, value("frame (text)")));

  // The desktop's frames end their associated data with "D".
  const std::string desktop_frame =
      base64::encode_url(nonce + gcm_seal(key, nonce, value("channel") + "D", value("envelope")));
  EXPECT_EQ(pairing->open(Role::desktop, desktop_frame), *envelope);
  EXPECT_EQ(pairing->seal_with_nonce(Role::desktop, *envelope, n), desktop_frame);
}

// A waiting question's item, and the approve a phone sends for it: the item
// as it stands names that question.
TEST_F(ReadmeExample, AnApproveEchoesTheItemOfTheQuestion) {
  EXPECT_EQ(companion_wire::item_of(value("peer id"), value("question id")), value("question item"));
  auto approve = companion_wire::read_envelope(value("approve"));
  ASSERT_TRUE(approve);
  EXPECT_EQ(companion_wire::write_envelope(*approve), value("approve"));
  const auto* answer = approve->message.get_if<companion_wire::Message::Approve>();
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(companion_wire::named_item(answer->item, answer->prompt), value("question item"));
  EXPECT_TRUE(companion_wire::of_terminal(answer->item, value("peer id")));
}

TEST_F(ReadmeExample, SyncCodeKeyAndBlobAreThisBuilds) {
  const size_t at = readme_.find("with the info\nlabel \"");
  ASSERT_NE(at, std::string::npos);
  const size_t open = readme_.find('"', at);
  const std::string sync_label = readme_.substr(open + 1, readme_.find('"', open + 1) - open - 1);
  EXPECT_EQ(sync_label, settings_sync::kKeyLabel);

  auto key = settings_sync::SyncKey::from_code(value("sync code"));
  ASSERT_TRUE(key);
  std::string bytes;
  for (int i = 0x20; i < 0x40; ++i) bytes += static_cast<char>(i);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(key->bytes().data()), key->bytes().size()), bytes);
  auto aes = key->cipher();
  ASSERT_TRUE(aes);
  const std::string derived(reinterpret_cast<const char*>(aes->data()), aes->size());
  EXPECT_EQ(hex(derived), value("sync AES key"));
  EXPECT_EQ(hex(derive(bytes, sync_label, 32)), value("sync AES key"));

  EXPECT_EQ(key->open(value("sync document"), value("sync blob")), value("sync plaintext"));
  const std::string nonce = unhex(value("sync nonce"));
  EXPECT_EQ(value("sync blob"),
            base64::encode_url(nonce + gcm_seal(derived, nonce, value("sync document"),
                                                                      value("sync plaintext"))));
  // The nonce carries the stamp as this build seals it, and a reader takes
  // it for that stamp: the example is a version no guard refuses.
  const std::uint64_t stamp = std::stoull(value("sync stamp"));
  const auto sealed = base64::decode_url(key->seal(value("sync document"), value("sync plaintext"), stamp).value());
  ASSERT_TRUE(sealed);
  EXPECT_EQ(hex(sealed->substr(0, settings_sync::kStampBytes)), hex(nonce.substr(0, settings_sync::kStampBytes)));
  const auto opened = key->open_stamped(value("sync document"), value("sync blob"), stamp);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->stamp, stamp);
}

}  // namespace

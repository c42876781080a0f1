/*
 * Pins the error messages word for word and checks that the in-memory store keeps the size limit,
 * the handling of missing items and the injected failures that other tests rely on.
 */
#include "secrets/secret_error.h"

#include <gtest/gtest.h>

#include "secrets/testing/memory_store.h"

namespace secrets {
namespace {

TEST(SecretsError, MessagesAreTheFixedTexts) {
  struct Case {
    SecretError error;
    const char* message;
  };
  // The expected texts are written out instead of built from the constants, so a change to a
  // constant or to the size limit fails here.
  const Case cases[] = {
      {SecretError::too_long(), "a secret is at most 2560 bytes"},
      {SecretError::unavailable(no_service_text("")),
       "the keychain is not available: no Secret Service is running (install and unlock GNOME Keyring or KWallet)"},
      {SecretError::unavailable(no_service_text("no bus")),
       "the keychain is not available: no Secret Service is running (install and unlock GNOME Keyring or KWallet): "
       "no bus"},
      {SecretError::unavailable(kLockedText),
       "the keychain is not available: it is locked: unlock it (for example in Passwords and Keys, or KWallet), then "
       "try again"},
      {SecretError::refused("denied"), "the keychain refused: denied"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.message);
}

TEST(SecretsMemoryStore, AnswersAsTheKeychainDoes) {
  testing::MemorySecretStore store;
  EXPECT_EQ(store.get("sync", "key").value(), std::nullopt);
  EXPECT_TRUE(store.delete_("sync", "key")) << "a missing item counts as removed";
  ASSERT_TRUE(store.set("sync", "key", std::string(kMaxSecretBytes, 'k')));
  // One byte over the limit is refused before the map is touched, so the next get still finds the
  // 2,560 bytes stored above.
  EXPECT_EQ(store.set("sync", "key", std::string(kMaxSecretBytes + 1, 'k')).error(), SecretError::too_long());
  EXPECT_EQ(store.get("sync", "key").value(), std::string(kMaxSecretBytes, 'k'));
  EXPECT_EQ(store.items().count("sync:key"), 1u);

  store.fail_with(SecretError::unavailable(kLockedText));
  EXPECT_EQ(store.get("sync", "key").error(), SecretError::unavailable(kLockedText));
  // The failure holds for each call until it is cleared here; the stored item outlives it, and the
  // delete that follows has something to remove.
  store.fail_with(std::nullopt);
  ASSERT_TRUE(store.delete_("sync", "key"));
  EXPECT_EQ(store.get("sync", "key").value(), std::nullopt);
}

}  // namespace
}  // namespace secrets

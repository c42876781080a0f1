#include "secrets/keychain.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "secrets/testing/secret_service.h"

// The keychain against a real Secret Service: a session bus of the test's
// own and, where the case needs one, gnome-keyring-daemon on it
// (secrets/testing/secret_service.h).
namespace secrets {
namespace {

using secrets::testing::SecretService;

bool have_programs() { return SecretService::available(); }

// The store of the process is opened once and kept, so the cases that need
// a fresh process (no service yet, a locked keychain) run in one of their
// own: a death test re-runs this binary for its statement.
class SecretsKeychain : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (!have_programs()) return;
    world_ = new SecretService();
    world_->start_keychain();
  }
  static void TearDownTestSuite() {
    delete world_;
    world_ = nullptr;
  }
  void SetUp() override {
    if (!have_programs()) GTEST_SKIP() << "needs dbus-daemon, gnome-keyring-daemon and secret-tool (scripts/setup)";
  }

  // A death test's child started a Secret Service of its own in
  // SetUpTestSuite; _Exit skips the tear-down, so it is ended here first.
  [[noreturn]] static void exit_child(int code) {
    delete world_;
    world_ = nullptr;
    std::_Exit(code);
  }

  static SecretService* world_;
  Keychain keychain_;
};

SecretService* SecretsKeychain::world_ = nullptr;

TEST_F(SecretsKeychain, SetGetAndDeleteAnItemThatOthersFindByItsAttributes) {
  ASSERT_TRUE(keychain_.set("companion", "vapid", "signing key 1"));
  EXPECT_EQ(keychain_.get("companion", "vapid").value(), "signing key 1");
  EXPECT_EQ(world_->lookup("companion:vapid"), "signing key 1");

  ASSERT_TRUE(keychain_.set("companion", "vapid", "signing key 2")) << "set replaces";
  EXPECT_EQ(keychain_.get("companion", "vapid").value(), "signing key 2");
  EXPECT_EQ(world_->lookup("companion:vapid"), "signing key 2");

  ASSERT_TRUE(keychain_.delete_("companion", "vapid"));
  EXPECT_EQ(keychain_.get("companion", "vapid").value(), std::nullopt);
  EXPECT_EQ(world_->lookup("companion:vapid"), std::nullopt);
}

TEST_F(SecretsKeychain, AMissingItemIsNoneAndDeletesFine) {
  EXPECT_EQ(keychain_.get("sync", "never-stored").value(), std::nullopt);
  EXPECT_TRUE(keychain_.delete_("sync", "never-stored"));
  // The scope and the name together name the item: a like-named one of
  // another scope is not it.
  ASSERT_TRUE(keychain_.set("companion", "key", "x"));
  EXPECT_EQ(keychain_.get("sync", "key").value(), std::nullopt);
  EXPECT_TRUE(keychain_.delete_("companion", "key"));
}

TEST_F(SecretsKeychain, ASecretOfAtMost2560BytesIsKeptWhole) {
  const std::string longest(kMaxSecretBytes, 'q');
  ASSERT_TRUE(keychain_.set("sync", "key", longest));
  EXPECT_EQ(keychain_.get("sync", "key").value(), longest);

  auto refused = keychain_.set("sync", "key", longest + "q");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "a secret is at most 2560 bytes");
  EXPECT_EQ(keychain_.get("sync", "key").value(), longest) << "the item kept what it had";
  EXPECT_TRUE(keychain_.delete_("sync", "key"));
}

TEST_F(SecretsKeychain, AnUnlockedKeychainIsReady) {
  EXPECT_TRUE(keychain_status());
  EXPECT_TRUE(keychain_ready());
  EXPECT_FALSE(keychain_.locked());
  EXPECT_FALSE(locked_now());
}

TEST_F(SecretsKeychain, ALockedKeychainSaysToUnlockIt) {
  EXPECT_EXIT(
      {
        if (!world_->lock_default()) {
          std::fprintf(stderr, "the keychain was not locked\n");
          exit_child(1);
        }
        auto ready = keychain_ready();
        const std::string expected =
            "the keychain is not available: it is locked: unlock it (for example in Passwords and Keys, or KWallet), "
            "then try again";
        if (ready || ready.error().message() != expected) {
          std::fprintf(stderr, "keychain_ready: %s\n", ready ? "ready" : ready.error().message().c_str());
          exit_child(1);
        }
        if (!Keychain().locked() || !locked_now()) {
          std::fprintf(stderr, "not reported locked\n");
          exit_child(1);
        }
        exit_child(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// The keyring daemon ends and starts again (a crash, a new login session)
// while the desktop runs: the store opened before is dead, and the next
// call opens a new one rather than saying for the rest of the run that no
// Secret Service runs.
TEST_F(SecretsKeychain, TheStoreIsOpenedAgainAfterTheKeyringDaemonRestarts) {
  EXPECT_EXIT(
      {
        auto fail = [](const std::string& what) {
          std::fprintf(stderr, "%s\n", what.c_str());
          exit_child(1);
        };
        Keychain keychain;
        if (!keychain.set("sync", "key", "before")) fail("first set");
        world_->stop_keychain();
        world_->start_keychain();
        auto read = keychain.get("sync", "key");
        if (!read) fail("get after the restart: " + read.error().message());
        if (*read != std::optional<std::string>("before")) fail("get after the restart: another value");
        if (!keychain.set("sync", "key", "after")) fail("set after the restart");
        if (world_->lookup("sync:key") != std::optional<std::string>("after")) fail("not stored in the new daemon");
        if (!keychain_ready()) fail("not ready after the restart");
        exit_child(0);
      },
      ::testing::ExitedWithCode(0), "");
}

class SecretsNoService : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (!have_programs()) GTEST_SKIP() << "needs dbus-daemon, gnome-keyring-daemon and secret-tool (scripts/setup)";
  }
};

TEST_F(SecretsNoService, EveryCallIsUnavailableAndAFailedOpenIsNotRepeatedForAMinute) {
  EXPECT_EXIT(
      {
        // Ended before each exit: _Exit runs no destructor.
        std::optional<SecretService> world(std::in_place);
        const std::string prefix =
            "the keychain is not available: no Secret Service is running (install and unlock GNOME Keyring or KWallet)";
        auto fail = [&world](const std::string& what) {
          std::fprintf(stderr, "%s\n", what.c_str());
          world.reset();
          std::_Exit(1);
        };
        auto first = Keychain().get("companion", "vapid");
        if (first || first.error().kind != SecretError::Kind::Unavailable ||
            first.error().message().rfind(prefix, 0) != 0) {
          fail("first get: " + (first ? std::string("answered") : first.error().message()));
        }
        // With no service there is no collection to be locked.
        if (locked_now() || Keychain().locked()) fail("reported locked without a service");

        // A keychain that appears within the minute is not tried: the
        // remembered failure comes back as it was.
        world->start_keychain();
        auto second = Keychain().set("companion", "vapid", "x");
        if (second || second.error() != first.error()) {
          fail("second call: " + (second ? std::string("answered") : second.error().message()));
        }
        if (auto status = keychain_status(); status || status.error() != first.error()) fail("status");
        // A secret over the limit is refused before the keychain is asked.
        if (Keychain().set("companion", "vapid", std::string(kMaxSecretBytes + 1, 'x')).error() !=
            SecretError::too_long()) {
          fail("too long");
        }
        world.reset();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace secrets

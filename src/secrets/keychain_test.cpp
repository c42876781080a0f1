#include "secrets/keychain.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/sys/fd.h"
#include "platform/sys/process.h"
#include "test_support/test_support.h"

// The keychain against a real Secret Service: a session bus of the test's
// own (no service files, so nothing is started behind its back) and, where
// the case needs one, gnome-keyring-daemon on it with a login keyring
// unlocked from stdin, in a temporary home.
namespace secrets {
namespace {

using test_support::TempDir;

bool have_program(const char* name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    if (::access((dirs.substr(start, end - start) + "/" + name).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

GDBusConnection* connect(const std::string& address) {
  return g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

bool secret_service_on(const std::string& address) {
  GDBusConnection* bus = connect(address);
  if (bus == nullptr) return false;
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner",
                                                g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"),
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  bool owned = false;
  if (reply != nullptr) {
    gboolean value = FALSE;
    g_variant_get(reply, "(b)", &value);
    owned = value != FALSE;
    g_variant_unref(reply);
  }
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  return owned;
}

// A session bus and, on request, a keychain on it; the process's session
// bus address points at it for the world's life.
class World {
 public:
  World() : bus_address_("unix:path=" + (dir_ / "bus").string()) {
    std::filesystem::create_directories(dir_ / "home");
    std::filesystem::create_directories(dir_ / "data");
    std::filesystem::create_directories(dir_ / "run");
    std::filesystem::permissions(dir_ / "run", std::filesystem::perms::owner_all);
    test_support::write_file(dir_ / "bus.conf",
                             "<busconfig><type>session</type><listen>" + bus_address_ +
                                 "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                 "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                 "<allow own=\"*\"/></policy></busconfig>\n");
    sys::Command command{.program = "dbus-daemon", .args = {"--nofork", "--config-file=" + (dir_ / "bus.conf").string()}};
    command.stdout_mode = sys::OutputMode::Null;
    auto started = sys::Child::spawn(command);
    if (!started) throw std::runtime_error("dbus-daemon did not start");
    bus_.emplace(std::move(*started));
    if (!test_support::wait_until([&] { return std::filesystem::exists(dir_ / "bus"); })) {
      throw std::runtime_error("dbus-daemon made no socket");
    }
    env_.emplace("DBUS_SESSION_BUS_ADDRESS", bus_address_);
  }

  // gnome-keyring-daemon with its login keyring made and unlocked, owning
  // the Secret Service name on the bus.
  void start_keychain() {
    sys::Command command{.program = "gnome-keyring-daemon",
                         .args = {"--foreground", "--unlock", "--components=secrets"}};
    command.env = {{"HOME", (dir_ / "home").string()},
                   {"XDG_DATA_HOME", (dir_ / "data").string()},
                   {"XDG_RUNTIME_DIR", (dir_ / "run").string()},
                   {"DBUS_SESSION_BUS_ADDRESS", bus_address_}};
    command.stdin_mode = sys::StdinMode::Pipe;
    command.stdout_mode = sys::OutputMode::Null;
    command.stderr_mode = sys::OutputMode::Null;
    auto started = sys::Child::spawn(command);
    if (!started) throw std::runtime_error("gnome-keyring-daemon did not start");
    keychain_.emplace(std::move(*started));
    {
      sys::Fd password = keychain_->take_stdin();
      const std::string text = "test password";
      if (::write(password.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        throw std::runtime_error("the password was not handed over");
      }
    }
    if (!test_support::wait_until([&] { return secret_service_on(bus_address_); })) {
      throw std::runtime_error("gnome-keyring-daemon did not take the Secret Service name");
    }
  }

  // What secret-tool, from outside, finds under the two attributes.
  std::optional<std::string> lookup(const std::string& username) {
    sys::Command command{.program = "secret-tool", .args = {"lookup", "service", "korvale", "username", username}};
    command.env = {{"DBUS_SESSION_BUS_ADDRESS", bus_address_}};
    command.timeout = std::chrono::seconds(20);
    auto output = sys::run(command);
    if (!output || !output->status.success()) return std::nullopt;
    return output->stdout_data;
  }

  // Locks the login keyring, the default collection, as a user does.
  void lock_default() {
    GDBusConnection* bus = connect(bus_address_);
    ASSERT_NE(bus, nullptr);
    const gchar* paths[] = {"/org/freedesktop/secrets/collection/login", nullptr};
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                  "org.freedesktop.Secret.Service", "Lock",
                                                  g_variant_new("(^ao)", paths), G_VARIANT_TYPE("(aoo)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    EXPECT_NE(reply, nullptr) << (error != nullptr ? error->message : "");
    if (reply != nullptr) g_variant_unref(reply);
    if (error != nullptr) g_error_free(error);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
  }

 private:
  TempDir dir_;
  std::string bus_address_;
  std::optional<sys::Child> bus_;
  std::optional<sys::Child> keychain_;
  std::optional<test_support::ScopedEnv> env_;
};

bool have_programs() {
  return have_program("dbus-daemon") && have_program("gnome-keyring-daemon") && have_program("secret-tool");
}

// The store of the process is opened once and kept, so the cases that need
// a fresh process (no service yet, a locked keychain) run in one of their
// own: a death test re-runs this binary for its statement.
class SecretsKeychain : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (!have_programs()) return;
    world_ = new World();
    world_->start_keychain();
  }
  static void TearDownTestSuite() {
    delete world_;
    world_ = nullptr;
  }
  void SetUp() override {
    if (!have_programs()) GTEST_SKIP() << "needs dbus-daemon, gnome-keyring-daemon and secret-tool (scripts/setup)";
  }

  static World* world_;
  Keychain keychain_;
};

World* SecretsKeychain::world_ = nullptr;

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
        world_->lock_default();
        auto ready = keychain_ready();
        const std::string expected =
            "the keychain is not available: it is locked: unlock it (for example in Passwords and Keys, or KWallet), "
            "then try again";
        if (ready || ready.error().message() != expected) {
          std::fprintf(stderr, "keychain_ready: %s\n", ready ? "ready" : ready.error().message().c_str());
          std::_Exit(1);
        }
        if (!Keychain().locked() || !locked_now()) {
          std::fprintf(stderr, "not reported locked\n");
          std::_Exit(1);
        }
        std::_Exit(0);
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
        World world;
        const std::string prefix =
            "the keychain is not available: no Secret Service is running (install and unlock GNOME Keyring or KWallet)";
        auto fail = [](const std::string& what) {
          std::fprintf(stderr, "%s\n", what.c_str());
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
        world.start_keychain();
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
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace secrets

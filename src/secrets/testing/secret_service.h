#pragma once

#include <optional>
#include <string>

#include "platform/sys/process.h"
#include "test_support/test_support.h"

// A Secret Service of the test's own: a private session bus (no service
// files, so nothing is started behind the test's back) and, on request,
// gnome-keyring-daemon on it with a login keyring unlocked from its stdin,
// in a temporary home. While it lives, the process's session bus address
// points at it.
//
//   secrets::testing::SecretService service;   // the bus only
//   service.start_keychain();                   // and a keychain on it
//   secrets::Keychain().set("sync", "key", "k");
//   service.lookup("sync:key");                 // what secret-tool finds
//
// The process opens its credential store once, on the bus named when it is
// first used: a test that needs this service runs in a process of its own
// (a separate program, or a death test that re-runs the program) and makes
// the service before its first keychain call.
namespace secrets::testing {

class SecretService {
 public:
  // Starts the bus; throws std::runtime_error when it does not come up.
  SecretService();
  ~SecretService();
  SecretService(const SecretService&) = delete;
  SecretService& operator=(const SecretService&) = delete;

  // Whether this machine has what the service needs: dbus-daemon,
  // gnome-keyring-daemon and secret-tool.
  static bool available();

  // gnome-keyring-daemon with its login keyring made and unlocked, owning
  // the Secret Service name on the bus; throws when it does not.
  void start_keychain();

  // Ends gnome-keyring-daemon, as a crash or a logout does, and waits until
  // the Secret Service name is free; start_keychain() starts it again on the
  // same keyrings.
  void stop_keychain();

  // What secret-tool, from outside, finds under the service "korvale" and
  // the user `username`.
  std::optional<std::string> lookup(const std::string& username) const;
  // Stores `secret` there from outside, as the process's own store would
  // ("scope:name" as the user), whatever bus that store was opened on: for
  // a test that shares its process with others. False when secret-tool
  // failed.
  bool store(const std::string& username, const std::string& secret) const;

  // Locks the login keyring, the default collection, as a user does; false
  // when the keychain refused.
  bool lock_default();

  const std::string& bus_address() const { return bus_address_; }

 private:
  test_support::TempDir dir_;
  std::string bus_address_;
  std::optional<sys::Child> bus_;
  std::optional<sys::Child> keychain_;
  std::optional<test_support::ScopedEnv> env_;
};

}  // namespace secrets::testing

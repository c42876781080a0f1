#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/sys/process.h"
#include "test_support/test_support.h"

// A session bus of the test's own and, on it, a notification service that
// records every Notify call. Nothing else runs on the bus (no service
// files, so nothing is started behind the test's back) and the process's
// environment is left alone: callers hand the address on themselves.
//
//   notifications::testing::SessionBus bus;
//   notifications::testing::NotificationService service(bus.address());
//   notifications::show(bus.address(), {"Korvale", "Agent", "It rang."});
//   service.wait_for(1);   // service.shown()[0].summary == "Agent"
namespace notifications::testing {

class SessionBus {
 public:
  // Starts dbus-daemon; throws std::runtime_error when it does not come up.
  SessionBus();
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  // Whether this machine has dbus-daemon.
  static bool available();
  const std::string& address() const { return address_; }

 private:
  test_support::TempDir dir_;
  std::string address_;
  std::optional<sys::Child> daemon_;
};

struct Shown {
  std::string app_name;
  std::uint32_t replaces_id = 0;
  std::string icon;
  std::string summary;
  std::string body;
  std::int32_t expire_timeout = 0;
  std::size_t actions = 0;
  std::size_t hints = 0;
};

class NotificationService {
 public:
  // Owns the name "org.freedesktop.Notifications" on the bus once the
  // constructor returns; throws when it cannot.
  explicit NotificationService(const std::string& bus_address);
  ~NotificationService();
  NotificationService(const NotificationService&) = delete;
  NotificationService& operator=(const NotificationService&) = delete;

  std::vector<Shown> shown() const;
  // Waits until at least `count` notifications arrived; false after 20 s.
  bool wait_for(std::size_t count) const;

  // Called by the bus thread.
  std::uint32_t record(Shown shown);

 private:
  void serve(const std::string& address);

  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  std::vector<Shown> shown_;
  bool ready_ = false;
  std::optional<std::string> failure_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace notifications::testing

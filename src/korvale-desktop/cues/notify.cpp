/*
 * Shows desktop notifications from a detached thread, so the caller does not wait for the bus.
 * start stores the bus address under a mutex; toast copies it and moves the copy into the thread,
 * which touches no shared state. Without an address, the thread gets empty text.
 */
#include "korvale-desktop/cues/notify.h"

#include <memory>
#include <mutex>

#include "diag/logging.h"
#include "platform/notifications/notifications.h"
#include "platform/sys/thread.h"

namespace korvale_desktop::notify {
namespace {

constexpr std::string_view kLog = "notify";

std::mutex& mutex() {
  static std::mutex mu;
  return mu;
}

std::optional<std::string>& address() {
  static std::optional<std::string> value;
  return value;
}

}  // namespace

void start(std::optional<std::string> bus_address) {
  std::lock_guard lock(mutex());
  address() = std::move(bus_address);
}

void toast(std::string summary, std::string_view body) {
  std::string bus;
  {
    // Held only for the copy, never while a notification is shown.
    std::lock_guard lock(mutex());
    bus = address().value_or("");
  }
  (void)sys::spawn_detached("korvale-toast", [bus = std::move(bus), summary = std::move(summary),
                                              body = std::string(body)] {
    auto shown = notifications::show(bus, {std::string(kAppName), summary, body});
    if (!shown) diag::debug(kLog, "notification not shown", {{"error", shown.error()}});
  });
}

}  // namespace korvale_desktop::notify

#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/sys/thread_set.h"

// Desktop notifications of the attention events: each one is handed to the
// session bus's notification service on a short-lived thread of its own
// ("korvale-toast"), so that neither the caller nor another notification
// ever waits for the service.
//
//   notify::Notifier notifier(config.session_bus);  // start-up's
//   notifier.toast(node.title, "The terminal bell rang.");
//
// The bus is the one whose address the desktop was started with; without
// one nothing is shown (and no bus is looked for or started).
namespace korvale_desktop::desk::notify {

// The application name every notification carries.
inline constexpr std::string_view kAppName = "Korvale";

class Notifier {
 public:
  // The session bus address (DBUS_SESSION_BUS_ADDRESS as it stood at
  // start-up); none: notifications are not shown.
  explicit Notifier(std::optional<std::string> bus_address) : bus_address_(std::move(bus_address)) {}

  // Returns at once. A failure to show it is logged at debug level
  // ("notification not shown"); a thread that cannot start drops it.
  void toast(std::string summary, std::string_view body) const;

 private:
  const std::optional<std::string> bus_address_;
  // The toasts on their way; joined when the notifier goes (each call
  // gives up within 10 s).
  mutable sys::ThreadSet threads_;
};

}  // namespace korvale_desktop::desk::notify

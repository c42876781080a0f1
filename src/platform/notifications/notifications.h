#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

// One desktop notification through "org.freedesktop.Notifications" on a
// session bus whose address the caller gives: nothing here looks the bus
// up, reads the environment or starts a bus.
//
//   auto shown = notifications::show(address, {"Korvale", title, "The terminal bell rang."});
//   if (!shown) log(shown.error());
//
// The call blocks until the service answers (at most kCallLimit): run it
// on a thread of its own, never on a UI thread.
namespace notifications {

struct Notification {
  std::string app_name;
  std::string summary;
  std::string body;
};

// How long the service may take to answer.
inline constexpr std::uint64_t kCallLimitMicroseconds = 10'000'000;

// The id the service gave the notification, or why it was not shown
// ("no session bus address", "cannot connect to the session bus: …",
// "the notification service refused it: …").
std::expected<std::uint32_t, std::string> show(std::string_view bus_address, const Notification& notification);

}  // namespace notifications

#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

// One desktop notification through "org.freedesktop.Notifications" on a
// session bus whose address the caller gives: nothing here looks the bus
// up, reads the environment or starts a bus.
//
//   auto shown = notifications::show(address, {"Korvale", title, "The terminal bell rang."});
//   if (!shown) log(shown.error().text());
//
// The call blocks until the service answers (at most kCallLimit): run it
// on a thread of its own, never on a UI thread.
namespace notifications {

struct Notification {
  std::string app_name;
  std::string summary;
  std::string body;
};

// Why a notification was not shown: its kind, and the bus's or the
// service's own words where they gave some.
class Error {
 public:
  enum class Kind : std::uint8_t {
    NoBus,        // "no session bus address"
    Unreachable,  // "cannot connect to the session bus: {detail}"
    NotBuilt,     // "the notification could not be built: {detail}"
    Refused,      // "the notification service refused it: {detail}"
    Unexpected,   // "the notification service answered something unexpected"
  };

  static Error no_bus() { return Error(Kind::NoBus, {}); }
  static Error unreachable(std::string detail) { return Error(Kind::Unreachable, std::move(detail)); }
  static Error not_built(std::string detail) { return Error(Kind::NotBuilt, std::move(detail)); }
  static Error refused(std::string detail) { return Error(Kind::Refused, std::move(detail)); }
  static Error unexpected() { return Error(Kind::Unexpected, {}); }

  Kind kind() const { return kind_; }
  const std::string& detail() const { return detail_; }
  std::string text() const;

  friend bool operator==(const Error&, const Error&) = default;

 private:
  Error(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
  Kind kind_;
  std::string detail_;
};

// How long the service may take to answer.
inline constexpr std::uint64_t kCallLimitMicroseconds = 10'000'000;

// The id the service gave the notification, or why it was not shown.
std::expected<std::uint32_t, Error> show(std::string_view bus_address, const Notification& notification);

}  // namespace notifications

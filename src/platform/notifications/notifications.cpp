/*
 * Sends one Notify call over a connection opened for that call and returns the id from the reply.
 * show connects, builds the message, waits for the answer and maps a failure at each stage to its
 * own Error kind; the Bus object closes the connection on every way out.
 */
#include "platform/notifications/notifications.h"

#include <systemd/sd-bus.h>

#include "platform/sys/error_text.h"

namespace notifications {
namespace {

// sd-bus reports failure as a negative errno value, so the sign is turned before the text is
// looked up.
std::string errno_text(int negative) { return sys::error_text(-negative); }

// A bus connection that is closed and freed with its scope.
struct Bus {
  sd_bus* bus = nullptr;
  ~Bus() {
    if (bus != nullptr) sd_bus_flush_close_unref(bus);
  }
};

// On failure `out` may already hold a bus; its destructor releases it, so nothing is freed here.
std::expected<void, Error> connect(Bus& out, std::string_view address) {
  if (int r = sd_bus_new(&out.bus); r < 0) return std::unexpected(Error::unreachable(errno_text(r)));
  // A string_view need not end in a null byte, which sd_bus_set_address needs.
  const std::string text(address);
  int r = sd_bus_set_address(out.bus, text.c_str());
  // Marks the peer as a message bus, so that starting the connection also sends the Hello call a
  // bus expects first.
  if (r >= 0) r = sd_bus_set_bus_client(out.bus, 1);
  if (r >= 0) r = sd_bus_start(out.bus);
  if (r < 0) return std::unexpected(Error::unreachable(errno_text(r)));
  return {};
}

}  // namespace

std::string Error::text() const {
  switch (kind_) {
    case Kind::NoBus:
      return "no session bus address";
    case Kind::Unreachable:
      return "cannot connect to the session bus: " + detail_;
    case Kind::NotBuilt:
      return "the notification could not be built: " + detail_;
    case Kind::Refused:
      return "the notification service refused it: " + detail_;
    case Kind::Unexpected:
      return "the notification service answered something unexpected";
  }
  return detail_;
}

std::expected<std::uint32_t, Error> show(std::string_view bus_address, const Notification& notification) {
  if (bus_address.empty()) return std::unexpected(Error::no_bus());
  Bus bus;
  if (auto connected = connect(bus, bus_address); !connected) return std::unexpected(connected.error());

  sd_bus_message* call = nullptr;
  int r = sd_bus_message_new_method_call(bus.bus, &call, "org.freedesktop.Notifications",
                                         "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "Notify");
  // Everything the program does not choose stays at the service's
  // defaults: no replaced notification, icon, actions or hints, and the
  // service's own expiry.
  if (r >= 0) {
    // The two plain zeros are the element counts of the empty arrays "as" and "a{sv}"; each array
    // in the signature takes its count from the arguments.
    r = sd_bus_message_append(call, "susssasa{sv}i", notification.app_name.c_str(), std::uint32_t{0}, "",
                              notification.summary.c_str(), notification.body.c_str(), 0, 0, std::int32_t{-1});
  }
  if (r < 0) {
    sd_bus_message_unref(call);
    return std::unexpected(Error::not_built(errno_text(r)));
  }
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  r = sd_bus_call(bus.bus, call, kCallLimitMicroseconds, &error, &reply);
  sd_bus_message_unref(call);
  // Refused also covers a call that timed out or a connection lost while waiting, not just an
  // error sent by the service.
  if (r < 0) {
    // The message belongs to `error`, so it is copied before the error is freed.
    std::string why = error.message != nullptr ? error.message : errno_text(r);
    sd_bus_error_free(&error);
    return std::unexpected(Error::refused(std::move(why)));
  }
  std::uint32_t id = 0;
  r = sd_bus_message_read(reply, "u", &id);
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  if (r < 0) return std::unexpected(Error::unexpected());
  return id;
}

}  // namespace notifications

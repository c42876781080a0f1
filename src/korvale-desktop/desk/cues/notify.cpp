/*
 * Shows each notification from a new thread whose closure owns the bus address and both texts.
 */
#include "korvale-desktop/desk/cues/notify.h"

#include "diag/logging.h"
#include "platform/notifications/notifications.h"

namespace korvale_desktop::desk::notify {
namespace {

constexpr std::string_view kLog = "notify";

}  // namespace

// The body is copied into the closure because the view's text may be gone before the thread reads
// it; the summary is already owned and just moves.
void Notifier::toast(std::string summary, std::string_view body) const {
  (void)threads_.spawn("korvale-toast",
                       [bus = bus_address_.value_or(""), summary = std::move(summary), body = std::string(body)] {
                         auto shown = notifications::show(bus, {std::string(kAppName), summary, body});
                         if (!shown) diag::debug(kLog, "notification not shown", {{"error", shown.error()}});
                       });
}

}  // namespace korvale_desktop::desk::notify

/*
 * Sends three toasts through a Notifier to a notification service on a session bus set up for the
 * test, then compares what the service received.
 */
#include "korvale-desktop/desk/cues/notify.h"

#include <gtest/gtest.h>

#include "platform/notifications/testing/notification_service.h"

namespace korvale_desktop::desk::notify {
namespace {

using notifications::testing::NotificationService;
using notifications::testing::SessionBus;

TEST(Toast, EachNotificationGoesOnItsOwnThreadToTheGivenBus) {
  if (!SessionBus::available()) GTEST_SKIP() << "dbus-daemon is not installed";
  SessionBus bus;
  NotificationService service(bus.address());
  // Declared after the bus and the service, so it is destroyed first and its toast threads are
  // joined while both still exist.
  const Notifier notifier(bus.address());
  notifier.toast("Claude", "The session needs approval.");
  notifier.toast("Codex", "The process failed.");
  notifier.toast("", "The terminal bell rang.");
  ASSERT_TRUE(service.wait_for(3));
  // The toasts race on separate threads, so their arrival order is not fixed; a multiset compares
  // them without order yet still notices a duplicate.
  std::multiset<std::pair<std::string, std::string>> got;
  for (const auto& shown : service.shown()) {
    EXPECT_EQ(shown.app_name, "Korvale");
    got.emplace(shown.summary, shown.body);
  }
  EXPECT_EQ(got, (std::multiset<std::pair<std::string, std::string>>{{"Claude", "The session needs approval."},
                                                                     {"Codex", "The process failed."},
                                                                     {"", "The terminal bell rang."}}));
}

}  // namespace
}  // namespace korvale_desktop::desk::notify

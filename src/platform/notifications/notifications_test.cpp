#include "platform/notifications/notifications.h"

#include <gtest/gtest.h>

#include "platform/notifications/testing/notification_service.h"

namespace notifications {
namespace {

using testing::NotificationService;
using testing::SessionBus;

TEST(Notifications, ShowsTheThreeValuesAndLeavesTheRestToTheService) {
  if (!SessionBus::available()) GTEST_SKIP() << "dbus-daemon is not installed";
  SessionBus bus;
  NotificationService service(bus.address());

  auto shown = show(bus.address(), {"Korvale", "", "The terminal bell rang."});
  ASSERT_TRUE(shown) << shown.error();
  EXPECT_EQ(*shown, 1u);
  ASSERT_EQ(service.shown().size(), 1u);
  const auto got = service.shown()[0];
  EXPECT_EQ(got.app_name, "Korvale");
  EXPECT_EQ(got.summary, "");  // an empty summary goes on unchanged
  EXPECT_EQ(got.body, "The terminal bell rang.");
  EXPECT_EQ(got.replaces_id, 0u);
  EXPECT_EQ(got.icon, "");
  EXPECT_EQ(got.actions, 0u);
  EXPECT_EQ(got.hints, 0u);
  EXPECT_EQ(got.expire_timeout, -1);
}

TEST(Notifications, FailuresAreValues) {
  if (!SessionBus::available()) GTEST_SKIP() << "dbus-daemon is not installed";
  EXPECT_EQ(show("", {"Korvale", "a", "b"}).error(), "no session bus address");

  test_support::TempDir dir;
  auto nobody = show("unix:path=" + (dir / "no-bus").string(), {"Korvale", "a", "b"});
  ASSERT_FALSE(nobody);
  EXPECT_TRUE(nobody.error().starts_with("cannot connect to the session bus: ")) << nobody.error();

  // A bus without a notification service refuses at once; nothing is
  // started to serve the name.
  SessionBus bus;
  auto unserved = show(bus.address(), {"Korvale", "a", "b"});
  ASSERT_FALSE(unserved);
  EXPECT_TRUE(unserved.error().starts_with("the notification service refused it: ")) << unserved.error();
}

}  // namespace
}  // namespace notifications

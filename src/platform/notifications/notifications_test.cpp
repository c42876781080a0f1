/*
 * Runs show against a private bus, once with a recording service that checks what arrives and then
 * through three failures, each expected back as an Error value. Both tests are skipped where
 * dbus-daemon is absent.
 */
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
  ASSERT_TRUE(shown) << shown.error().text();
  // The recording service answers with the number of calls so far, so the first id is 1.
  EXPECT_EQ(*shown, 1u);
  // No wait is needed: the service records the call before it replies, and show returns only after
  // the reply.
  ASSERT_EQ(service.shown().size(), 1u);
  // shown() returns a temporary vector, so the element is copied out of it.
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
  const auto no_bus = show("", {"Korvale", "a", "b"});
  ASSERT_FALSE(no_bus);
  EXPECT_EQ(no_bus.error().kind(), Error::Kind::NoBus);
  EXPECT_EQ(no_bus.error().text(), "no session bus address");

  test_support::TempDir dir;
  // Nothing listens at this path in the new directory, so connecting itself fails.
  auto nobody = show("unix:path=" + (dir / "no-bus").string(), {"Korvale", "a", "b"});
  ASSERT_FALSE(nobody);
  EXPECT_EQ(nobody.error().kind(), Error::Kind::Unreachable);
  EXPECT_TRUE(nobody.error().text().starts_with("cannot connect to the session bus: ")) << nobody.error().text();

  // A bus without a notification service refuses at once; nothing is
  // started to serve the name.
  SessionBus bus;
  // Here the connection succeeds and the call fails, which is what separates Refused from
  // Unreachable.
  auto unserved = show(bus.address(), {"Korvale", "a", "b"});
  ASSERT_FALSE(unserved);
  EXPECT_EQ(unserved.error().kind(), Error::Kind::Refused);
  EXPECT_TRUE(unserved.error().text().starts_with("the notification service refused it: ")) << unserved.error().text();
}

}  // namespace
}  // namespace notifications

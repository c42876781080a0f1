// The account panel when no Secret Service runs on the session bus: opening
// it says so with the keychain's own text, a sign-in stops there, and the
// panel stays usable.
#include <gtest/gtest.h>

#include "korvale-desktop/cloud/sign_in/sheet/account_panel.h"
#include "ui_kit/primitives.h"
#include "ui_kit/text_field.h"
#include "platform/gui/testing/testing.h"
#include "service.h"
#include "test_support/test_support.h"
#include "ui_kit/icon.h"

namespace {

using korvale_desktop::cloud::sign_in::AccountPanel;
using korvale_desktop::cloud::sign_in::AccountPanelDeps;

struct Host {
  Host(gui::Cx<Host>& cx, AccountPanelDeps deps)
      : panel(cx.create<AccountPanel>(ui_tokens::Palette::dark(), std::move(deps))) {}
  gui::Element render(gui::Window&, gui::Cx<Host>&) { return gui::block().id("host").size_full().child(gui::view(panel)); }
  gui::Handle<AccountPanel> panel;
};

TEST(AccountPanelWithoutKeychain, OpeningSaysSoAndASignInStopsThere) {
  // A bus address where nothing listens, before the process's first keychain call.
  test_support::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/korvale-test-bus");
  test_support::TempDir dir;
  cloud_standin::Service service(cloud_standin::Options{dir / "cloud", {}, false});
  ASSERT_TRUE(service.start());
  const std::string base = "http://127.0.0.1:" + std::to_string(service.port());
  gui::testing::TestApp t;
  ui_kit::icon::Assets::install(t.app());
  ui_kit::text_field::bind_keys(t.app());
  ui_kit::primitives::bind_keys(t.app(), "AccountSheet");
  auto acct = std::make_shared<account::Account>(account::Client::with_redirects(base, "test", 10),
                                                 std::make_unique<account::Keychain>("session@" + base + "#d"));
  auto host = t.app().create<Host>(AccountPanelDeps{
      .account = std::move(acct), .local = std::make_shared<korvale_desktop::cloud::sign_in::LocalAccount>(dir / "state", "d")});
  auto window = t.open_window({900, 900}, [host](gui::Window&, gui::App&) { return gui::AnyView(host); });
  t.run_until_parked();
  auto panel = host.read(t.app()).panel;
  panel.update(t.app(), [](AccountPanel& p, auto& cx) { p.open(cx); });
  const auto& read = [&]() -> const AccountPanel& { return panel.read(t.app()); };
  ASSERT_TRUE(test_support::wait_until([&] {
    t.run_until_parked();
    return read().message().has_value();
  }));
  const std::string expected_start =
      "Signing in needs the system keychain: no Secret Service is running (install and unlock GNOME Keyring or KWallet)";
  EXPECT_TRUE(read().message()->starts_with(expected_start)) << *read().message();
  EXPECT_FALSE(read().signed_in());

  window.type("ada@example.org");
  window.key("enter");
  ASSERT_TRUE(test_support::wait_until([&] {
    t.run_until_parked();
    return !read().busy();
  }));
  ASSERT_TRUE(read().message());
  EXPECT_TRUE(read().message()->starts_with(expected_start)) << *read().message();
  EXPECT_TRUE(std::holds_alternative<korvale_desktop::cloud::sign_in::step::Email>(read().current_step()));
  // Nothing reached the service.
  EXPECT_EQ(test_support::read_text(dir / "cloud" / "requests.log"), "");
  EXPECT_TRUE(window.find("#account-message"));
}

}  // namespace

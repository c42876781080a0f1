// Signing in to the cloud service from the real desktop under Xvfb: the
// sidebar's account entry, the address and the e-mailed code typed, the
// session in a Secret Service of the test's own (gnome-keyring on a private
// bus) and in no file, a restart that keeps the sign-in, sign-out; and
// single sign-on with curl playing the browser. The stand-in service runs
// in the test, named by KORVALE_CLOUD_URL.
#include "cloud_sign_in.h"
#include "desktop_canvas.h"
#include "platform/sys/process.h"
#include "secrets/testing/secret_service.h"
#include "service.h"

namespace {

using namespace desktop_e2e;

constexpr const char* kDeviceIdFile = "desktop-id";

class DesktopCloud : public DesktopCanvas {
 protected:
  void SetUp() override {
    DesktopCanvas::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!secrets::testing::SecretService::available()) GTEST_SKIP() << "no dbus-daemon, gnome-keyring or secret-tool";
    keychain_.emplace();
    keychain_->start_keychain();
    cloud_.emplace(cloud_standin::Options{cloud_dir(), {"sso.example"}, false});
    ASSERT_TRUE(cloud_->start());
    base_ = "http://127.0.0.1:" + std::to_string(cloud_->port());
    // The browser the desktop opens: a stand-in that notes the address.
    fs::create_directories(bin());
    test_support::write_file(bin() / "xdg-open", "#!/bin/sh\necho \"$1\" >> " + (dir_.path() / "opened").string() + "\n");
    fs::permissions(bin() / "xdg-open", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    extra_env_ = {"PATH=" + bin().string() + ":" + (path ? path : "/usr/bin:/bin"), "KORVALE_NO_SKILLS=1",
                  "DBUS_SESSION_BUS_ADDRESS=" + keychain_->bus_address(), "KORVALE_CLOUD_URL=" + base_,
                  "KORVALE_LOG=debug", "HOSTNAME=e2e-box"};
  }

  fs::path bin() const { return dir_.path() / "bin"; }
  fs::path cloud_dir() const { return dir_.path() / "cloud"; }
  std::string device_id() const {
    std::string id = test_support::read_text(state() / kDeviceIdFile);
    while (!id.empty() && std::isspace(static_cast<unsigned char>(id.back())) != 0) id.pop_back();
    return id;
  }
  std::string entry() const { return "session@" + base_ + "#" + device_id(); }

  void click_account_entry() { desktop_e2e::click_account_entry(*x_, window_); }
  void sign_in_by_code(const std::string& email) {
    desktop_e2e::sign_in_by_code(*x_, window_, cloud_dir(), email, [&] { return settled(); });
  }

  // The window once it stands still, as a picture in the folder
  // KORVALE_E2E_KEEP_SHOTS names, when set.
  void keep(const std::string& name) {
    const e2e::Shot shot = settled();
    if (const char* folder = std::getenv("KORVALE_E2E_KEEP_SHOTS")) shot.save(fs::path(folder) / (name + ".ppm"));
  }

  bool signed_in_logged(bool yes) {
    return logged(std::string("the keychain says whether this app is signed in signed_in=") + (yes ? "true" : "false"));
  }

  // The session must be in the keychain and nowhere in the state folder.
  void expect_only_in_keychain() {
    const auto session = keychain_->lookup(entry());
    ASSERT_TRUE(session) << "no keychain item " << entry();
    for (const auto& file : fs::recursive_directory_iterator(state())) {
      if (!file.is_regular_file()) continue;
      EXPECT_EQ(test_support::read_text(file.path()).find(*session), std::string::npos) << file.path();
    }
  }

  std::optional<secrets::testing::SecretService> keychain_;
  std::optional<cloud_standin::Service> cloud_;
  std::string base_;
};

TEST_F(DesktopCloud, SignInByCodeStaysAcrossARestartWithTheSessionOnlyInTheKeychainThenSignsOut) {
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  ASSERT_NO_FATAL_FAILURE(sign_in_by_code("ada@example.org"));
  ASSERT_TRUE(test_support::wait_until([&] { return fs::exists(state() / "account.json"); }, 60s))
      << "not signed in";
  EXPECT_NE(test_support::read_text(state() / "account.json").find("\"ada@example.org\""), std::string::npos);
  ASSERT_TRUE(test_support::wait_until([&] { return signed_in_logged(true); }, 60s));
  expect_only_in_keychain();
  keep("cloud-signed-in");

  stop_desktop();
  fs::remove_all(state() / "logs");
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  ASSERT_TRUE(test_support::wait_until([&] { return signed_in_logged(true); }, 60s)) << "not signed in after a restart";

  // Sign out: the panel's focus, then Tab to "Edit name", "Team…", "Sign out".
  click_account_entry();
  settled();
  for (int i = 0; i < 3; ++i) x_->key(XK_Tab);
  x_->key(XK_Return);
  ASSERT_TRUE(test_support::wait_until([&] { return !keychain_->lookup(entry()); }, 60s)) << "still signed in";
  EXPECT_FALSE(fs::exists(state() / "account.json"));
  // The keychain item goes first, so sign-out holds offline; the service hears of it after.
  EXPECT_TRUE(test_support::wait_until(
      [&] {
        return test_support::read_text(cloud_dir() / "requests.log").find("DELETE /v1/devices/" + device_id()) !=
               std::string::npos;
      },
      60s))
      << "the service was not told this computer left";
}

TEST_F(DesktopCloud, ASignInTheServiceEndedIsTakenOffThisComputerAndTheAddressWaitsForTheNext) {
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  ASSERT_NO_FATAL_FAILURE(sign_in_by_code("ada@example.org"));
  ASSERT_TRUE(test_support::wait_until([&] { return signed_in_logged(true) && keychain_->lookup(entry()); }, 60s))
      << "not signed in";
  // The service forgets every session. The next call made with this one
  // meets the 401: the team round that follows a sign-in, or the one a
  // minute later.
  cloud_->end_sessions();
  ASSERT_TRUE(test_support::wait_until([&] { return !keychain_->lookup(entry()); }, 180s))
      << "the refused session is still in the keychain";
  // The keychain item goes before the line that says why is written.
  EXPECT_TRUE(test_support::wait_until(
      [&] { return logged("the service no longer knows this computer's sign-in; it was removed here"); }, 60s));
  EXPECT_TRUE(test_support::wait_until([&] { return signed_in_logged(false); }, 60s));
  EXPECT_FALSE(fs::exists(state() / "account.json"));
  keep("cloud-sign-in-ended");
  // Closed and opened again, the panel still says why, with the address in
  // its field: Enter asks for a new code for it.
  x_->key(XK_Escape);
  settled();
  click_account_entry();
  keep("cloud-sign-in-ended-reopened");
  const fs::path mail = cloud_dir() / "mail" / "ada@example.org";
  fs::remove(mail);
  x_->key(XK_Return);
  EXPECT_TRUE(test_support::wait_until([&] { return fs::exists(mail); }, 60s)) << "no new code was asked for";
}

// "Email me a code" fails (the service is away): the panel says why and
// keeps the keyboard, so Escape closes it; the canvas behind it never gets
// the keys.
TEST_F(DesktopCloud, AFailedCodeRequestLeavesTheKeysWithThePanel) {
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  const e2e::Shot before = settled();
  cloud_->stop();
  click_account_entry();
  const e2e::Shot open = settled();
  ASSERT_NE(open.px, before.px) << "the account panel did not open";
  x_->type("ada@example.org");
  const e2e::Shot typed = settled();
  x_->key(XK_Return);
  // A refused connection fails at once: the panel then says so under the
  // field, where "Working…" stood meanwhile.
  ASSERT_TRUE(test_support::wait_until([&] { return settled(1500ms).px != typed.px; }, 60s))
      << "the panel said nothing";
  const e2e::Shot failed = settled(1500ms);
  keep("cloud-code-failed");
  x_->key(XK_Escape);
  const e2e::Shot closed = settled();
  keep("cloud-code-failed-escape");
  EXPECT_NE(closed.px, failed.px) << "Escape did not close the panel";
  // Closed: the window is as it was before the panel opened (the canvas
  // area at least; the sidebar's entry may keep its hover).
  const ScreenPoint a = in_window(area_point(0, 0));
  size_t differ = 0;
  for (int y = a.y; y < area_bottom(closed); ++y) {
    for (int x = a.x; x < closed.width; ++x) differ += closed.at(x, y) != before.at(x, y) ? 1 : 0;
  }
  EXPECT_LT(differ, 200u) << "the panel is still over the canvas";
  ASSERT_TRUE(cloud_->start());
}

TEST_F(DesktopCloud, SingleSignOnWithCurlAsTheBrowserAndAStaleReturnIgnored) {
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  click_account_entry();
  settled();
  const std::string email = "lin@sso.example";
  x_->type(email + "\n");
  const fs::path sso = cloud_dir() / "sso" / email;
  ASSERT_TRUE(test_support::wait_until([&] { return fs::exists(sso); }, 60s)) << "no single sign-on start";
  const std::string url = test_support::read_text(sso);
  ASSERT_TRUE(test_support::wait_until(
      [&] { return test_support::read_text(dir_.path() / "opened").find(url) != std::string::npos; }, 60s))
      << "the browser was not asked to open " << url;

  // curl follows the service's start to the desktop's listener.
  auto run_curl = [&](const std::string& address) {
    sys::Command command;
    command.program = "curl";
    command.args = {"-s", "--max-time", "5", "-o", "/dev/null", "-w", "%{http_code} %{url_effective}", "-L", address};
    auto child = sys::Child::spawn(command);
    if (!child) return std::string();
    auto out = child->wait();
    return out ? out->stdout_data : std::string();
  };
  const std::string first = run_curl(url);
  ASSERT_TRUE(first.starts_with("200 http://127.0.0.1:")) << first;
  ASSERT_TRUE(test_support::wait_until([&] { return signed_in_logged(true); }, 60s)) << "not signed in";
  expect_only_in_keychain();
  const auto session = keychain_->lookup(entry());

  // The same return again, after the sign-in ended: nothing listens, and
  // the session stays as it was.
  const std::string returned = first.substr(4);
  EXPECT_FALSE(run_curl(returned).starts_with("200"));
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(keychain_->lookup(entry()), session);
}

}  // namespace

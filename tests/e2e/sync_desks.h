// Two computers of one person for settings sync: each a whole desktop of
// its own (state folder, home, Xvfb, korvaled, window) with a Secret
// Service of its own (gnome-keyring on a private bus), both signed in to
// one stand-in cloud service with the same address.
//
//   SyncDesk a("a");
//   a.up(cloud.url(), cloud_dir);
//   a.start();
//   a.sign_in("ann@example.test");
//   a.palette("Sync settings");
#pragma once

#include <csignal>
#include <optional>
#include <string>
#include <thread>

#include "desktop_canvas.h"
#include "secrets/testing/secret_service.h"

namespace desktop_e2e {

// The pause between two rounds of a desktop here, in place of the minute.
inline constexpr std::chrono::milliseconds kRoundEvery{3000};

class SyncDesk : public DesktopCanvas {
 public:
  explicit SyncDesk(std::string name) : name_(std::move(name)) {}
  void TestBody() override {}

  // X, the keychain and the environment of a desktop of the service at
  // `url`; the caller checks for a skip or a fatal failure after it.
  void up(const std::string& url, const fs::path& cloud_dir) {
    DesktopCanvas::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    cloud_dir_ = cloud_dir;
    keychain_.emplace();
    keychain_->start_keychain();
    extra_env_ = {"KORVALE_NO_SKILLS=1",
                  "DBUS_SESSION_BUS_ADDRESS=" + keychain_->bus_address(),
                  "KORVALE_CLOUD_URL=" + url,
                  "KORVALE_LOG=debug",
                  "HOSTNAME=" + name_ + "-box",
                  "KORVALE_TEST_SYNC_EVERY_MS=" + std::to_string(kRoundEvery.count())};
  }
  // A failed test keeps a shot of this desktop under its name.
  void down() {
    if (::testing::Test::HasFailure() && x_ && window_) {
      const fs::path shot = fs::temp_directory_path() / ("korvale_sync_" + name_ + ".ppm");
      x_->shot(window_).save(shot);
      std::fprintf(stderr, "screenshot of desktop %s: %s\n", name_.c_str(), shot.c_str());
    }
    stop_desktop();
    if (::testing::Test::HasFailure()) print_sanitizer_reports();
  }

  void start() { start_desktop(); }
  // Quits as a user does, or ends at once as a crash does.
  void quit() { stop_desktop(); }
  void kill() {
    ::kill(desktop_.pid(), SIGKILL);
    stop_desktop();
  }

  // The sidebar's account entry (the top of its foot: account, settings,
  // help, add project, remote project and attach, 28 high and 2 apart, the
  // add button 4 lower, the foot's 8 of padding), the address, then the
  // code the stand-in "mailed"; done once the kept profile is written.
  void sign_in(const std::string& email) {
    const e2e::Shot s = x_->shot(window_);
    const auto [wx, wy] = x_->origin(window_);
    const int bottom = s.height - static_cast<int>(wb::kStatusBarHeight);
    x_->click(wx + 100, wy + bottom - 8 - (28 + 2) * 2 - 4 - (28 + 2) * 3 - 14);
    std::this_thread::sleep_for(500ms);
    x_->type(email + "\n");
    const fs::path mail = cloud_dir_ / "mail" / email;
    ASSERT_TRUE(test_support::wait_until([&] { return fs::exists(mail); }, 60s)) << "no code was sent to " << email;
    std::this_thread::sleep_for(500ms);
    x_->type(test_support::read_text(mail) + "\n");
    ASSERT_TRUE(test_support::wait_until([&] { return fs::exists(state() / "account.json"); }, 60s))
        << name_ << " is not signed in";
    // The panel's view of it reaches the sync sheet through the keychain.
    ASSERT_TRUE(test_support::wait_until(
        [&] { return logged("the keychain says whether this app is signed in signed_in=true"); }, 60s));
    x_->key(XK_Escape);
    settled();
  }

  // A palette command by its title, with the keyboard on the empty canvas.
  void palette(std::string_view title) {
    const ScreenPoint empty = area_point(40, 400);
    x_->click(empty.x, empty.y);
    settled();
    x_->key(XK_k, {XK_Control_L});
    settled();
    x_->type(std::string(title));
    settled();
    x_->key(XK_Return);
    settled();
  }
  void tab(int times) {
    for (int i = 0; i < times; ++i) x_->key(XK_Tab);
    settled();
  }
  void press(KeySym key = XK_Return) {
    x_->key(key);
    settled();
  }
  void type(const std::string& text) {
    x_->type(text);
    settled();
  }
  // The window as it stands, kept when KORVALE_E2E_SHOTS names a folder.
  void keep(const std::string& name) {
    const e2e::Shot shot = settled();
    if (const char* folder = std::getenv("KORVALE_E2E_SHOTS")) {
      write_ppm(shot, fs::path(folder) / (name_ + "-" + name + ".ppm"));
    }
  }

  // What this computer's keychain holds for the account "<kind>:<name>".
  std::optional<std::string> secret(const std::string& account) const { return keychain_->lookup(account); }
  fs::path file(const std::string& name) const { return state() / name; }

  using DesktopCanvas::logged;
  using DesktopCanvas::settled;
  using DesktopCanvas::state;

 private:
  std::string name_;
  fs::path cloud_dir_;
  std::optional<secrets::testing::SecretService> keychain_;
};

}  // namespace desktop_e2e

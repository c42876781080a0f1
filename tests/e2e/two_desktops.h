// Two desktops on one stand-in cloud service, running side by side: each
// desktop is a whole canvas fixture of its own (state folder, home, Xvfb,
// korvaled, window) with a Secret Service of its own (gnome-keyring on a
// private bus), and, when asked, stand-ins of the agents' programs on its
// search path. They may be two people's (a team) or one person's two
// computers (settings sync): what one does at the service reaches the
// other's desktop while it runs, at its next team or sync round.
//
//   class Team : public TwoDesktops {
//    protected:
//     Team() : TwoDesktops("owner", "member", {.agent_stand_ins = true}) {}
//     CloudDesk& owner_ = first_;
//   };
//   TEST_F(Team, Something) {
//     ASSERT_NO_FATAL_FAILURE(owner_.start());
//     ASSERT_NO_FATAL_FAILURE(owner_.sign_in("ann@acme.test"));
//     owner_.palette("Team");
//     owner_.focus_sheet();
//     owner_.tab(1);
//   }
//
// Sheets are driven by the keyboard as a person without a mouse would:
// focus_sheet() puts the keyboard on the open sheet (a click in its left
// margin, clear of every control), tab(n) moves it n controls on, press()
// is Enter (or another key) on the control reached.
#pragma once

#include <nlohmann/json.hpp>

#include <cctype>
#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <utility>

#include "cloud_sign_in.h"
#include "desktop_canvas.h"
#include "secrets/testing/secret_service.h"
#include "service.h"

namespace desktop_e2e {

// What a desktop of the pair runs with beyond the service's address.
struct DeskOptions {
  // Stand-ins of claude and codex first on the search path, recording
  // how they were started.
  bool agent_stand_ins = false;
  // The pause between two sync rounds in place of the minute (test builds).
  std::optional<std::chrono::milliseconds> sync_every;
  // More of its environment ("NAME=value"), after the rest.
  std::vector<std::string> env;
};

// One desktop: the canvas fixture held as a plain object, so that
// a test can have two.
class CloudDesk : public DesktopCanvas {
 public:
  explicit CloudDesk(std::string name) : name_(std::move(name)) {}
  void TestBody() override {}

  // X, the keychain and the environment of a desktop of the service at
  // `url`; the caller checks for a skip or a fatal failure after it.
  void up(const std::string& url, const fs::path& cloud_dir, const DeskOptions& options) {
    DesktopCanvas::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    url_ = url;
    cloud_dir_ = cloud_dir;
    keychain_.emplace();
    keychain_->start_keychain();
    extra_env_ = {"KORVALE_NO_SKILLS=1", "DBUS_SESSION_BUS_ADDRESS=" + keychain_->bus_address(),
                  "KORVALE_CLOUD_URL=" + url_, "KORVALE_LOG=debug", "HOSTNAME=" + name_ + "-box"};
    if (options.agent_stand_ins) {
      fs::create_directories(bin());
      fs::create_directories(record());
      stand_in(bin(), "claude", "2.1.70 (Claude Code)", record());
      stand_in(bin(), "codex", "codex-cli 0.150.0", record());
      extra_env_.insert(extra_env_.begin(), "PATH=" + bin().string() + ":/usr/bin:/bin");
    }
    if (options.sync_every) {
      extra_env_.push_back("KORVALE_TEST_SYNC_EVERY_MS=" + std::to_string(options.sync_every->count()));
    }
    extra_env_.insert(extra_env_.end(), options.env.begin(), options.env.end());
  }

  // The desktop first, then what it ran on; a failed test keeps a shot
  // under the desk's name.
  void down() {
    if (::testing::Test::HasFailure() && x_ && window_) {
      const fs::path shot = fs::temp_directory_path() / ("korvale_two_desktops_" + name_ + ".ppm");
      x_->shot(window_).save(shot);
      std::fprintf(stderr, "screenshot of desktop %s: %s\n", name_.c_str(), shot.c_str());
    }
    stop_desktop();
    if (::testing::Test::HasFailure()) print_sanitizer_reports();
  }

  void start() { start_desktop(); }
  // Quits as a user does, or ends at once as a crash does.
  void stop() { stop_desktop(); }
  void kill() {
    ::kill(desktop_.pid(), SIGKILL);
    stop_desktop();
  }

  // Signs in by the e-mailed code and waits until the keychain holds the
  // session and the account panel has read it there (the sync sheet's
  // view of it comes the same way).
  void sign_in(const std::string& email) {
    ASSERT_NO_FATAL_FAILURE(sign_in_by_code(*x_, window_, cloud_dir_, email, [&] { return settled(); }));
    ASSERT_TRUE(test_support::wait_until([&] { return fs::exists(state() / "account.json"); }, 60s))
        << name_ << " is not signed in";
    ASSERT_TRUE(test_support::wait_until([&] { return session().has_value(); }, 60s)) << "no session in the keychain";
    ASSERT_TRUE(test_support::wait_until(
        [&] { return logged("the keychain says whether this app is signed in signed_in=true"); }, 60s));
    // The account panel stays open, signed in: it is closed from its own
    // margin (the code field that had the keyboard is gone).
    focus_sheet(kAccountPanelWidth);
    escape();
  }

  // The session the keychain holds for this desktop, as secret-tool finds it.
  std::optional<std::string> session() const {
    std::string id = test_support::read_text(state() / "desktop-id");
    while (!id.empty() && std::isspace(static_cast<unsigned char>(id.back())) != 0) id.pop_back();
    if (id.empty()) return std::nullopt;
    return keychain_->lookup("session@" + url_ + "#" + id);
  }
  // What this desktop's keychain holds for the account "<kind>:<name>".
  std::optional<std::string> secret(const std::string& account) const { return keychain_->lookup(account); }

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

  // The keyboard on the open sheet: a click in the left margin of a sheet
  // `width` wide centred in the window, at the window's middle height,
  // which every sheet's height covers.
  static constexpr int kTeamSheetWidth = 560;
  static constexpr int kAccountPanelWidth = 380;
  void focus_sheet(int width = kTeamSheetWidth) {
    const e2e::Shot s = x_->shot(window_);
    const auto [wx, wy] = x_->origin(window_);
    x_->click(wx + s.width / 2 - width / 2 + 10, wy + s.height / 2);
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
  void escape() {
    x_->key(XK_Escape);
    settled();
  }
  void type(const std::string& text) {
    x_->type(text);
    settled();
  }

  fs::path file(const std::string& name) const { return state() / name; }
  // The organisation's files the team round keeps in the state folder.
  fs::path team(const std::string& name) const { return state() / "team" / name; }
  // "team/org.json" as JSON; null while it is missing or unreadable.
  nlohmann::json org() const {
    auto value = nlohmann::json::parse(test_support::read_text(team("org.json")), nullptr, false);
    return value.is_discarded() ? nlohmann::json() : value;
  }

  // What the agents' stand-ins wrote when they started.
  fs::path record() const { return dir_.path() / "record"; }
  bool started(const std::string& program) const { return fs::exists(record() / (program + ".args")); }
  std::vector<std::string> args_of(const std::string& program) const {
    return split_nul(test_support::read_text(record() / (program + ".args")));
  }

  // The window as it now stands, kept as a picture when KORVALE_E2E_SHOTS
  // names a folder.
  void keep(const std::string& name) {
    const e2e::Shot shot = settled();
    if (const char* folder = std::getenv("KORVALE_E2E_SHOTS")) {
      write_ppm(shot, fs::path(folder) / (name_ + "-" + name + ".ppm"));
    }
  }

  using DesktopCanvas::add_terminal;
  using DesktopCanvas::area_point;
  using DesktopCanvas::body;
  using DesktopCanvas::canvas_file_;
  using DesktopCanvas::display_;
  using DesktopCanvas::document;
  using DesktopCanvas::host_runs;
  using DesktopCanvas::host_terminal;
  using DesktopCanvas::in_window;
  using DesktopCanvas::logged;
  using DesktopCanvas::peer;
  using DesktopCanvas::settled;
  using DesktopCanvas::state;
  using DesktopCanvas::window_;
  using DesktopCanvas::x_;

 private:
  fs::path bin() const { return dir_.path() / "bin"; }

  std::string name_;
  std::string url_;
  fs::path cloud_dir_;
  std::optional<secrets::testing::SecretService> keychain_;
};

// The stand-in and the two desks, named by the test that holds them.
class TwoDesktops : public ::testing::Test {
 protected:
  TwoDesktops(std::string first, std::string second, DeskOptions options)
      : first_(std::move(first)), second_(std::move(second)), options_(std::move(options)) {}

  void SetUp() override {
    if (!secrets::testing::SecretService::available()) GTEST_SKIP() << "no dbus-daemon, gnome-keyring or secret-tool";
    cloud_.emplace(cloud_standin::Options{.dir = cloud_dir()});
    ASSERT_TRUE(cloud_->start());
    for (CloudDesk* desk : {&first_, &second_}) {
      desk->up(cloud_->url(), cloud_dir(), options_);
      if (IsSkipped() || HasFatalFailure()) return;
    }
  }
  void TearDown() override {
    if (HasFailure() && cloud_) {
      for (const auto& r : cloud_->received()) std::fprintf(stderr, "stand-in: %s %s\n", r.method.c_str(), r.target.c_str());
    }
    second_.down();
    first_.down();
  }

  fs::path cloud_dir() const { return dir_.path() / "cloud"; }
  // How many requests the stand-in has had of the method with a target
  // that begins with `target`.
  std::size_t requests(std::string_view method, std::string_view target) const {
    std::size_t n = 0;
    for (const auto& r : cloud_->received()) n += r.method == method && r.target.starts_with(target) ? 1 : 0;
    return n;
  }
  // The body of the last such request; empty when there was none.
  std::string last_body(std::string_view method, std::string_view target) const {
    std::string body;
    for (const auto& r : cloud_->received()) {
      if (r.method == method && r.target.starts_with(target)) body = r.body;
    }
    return body;
  }

  test_support::TempDir dir_;
  std::optional<cloud_standin::Service> cloud_;
  CloudDesk first_;
  CloudDesk second_;
  DeskOptions options_;
};

}  // namespace desktop_e2e

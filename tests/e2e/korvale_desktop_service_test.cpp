// The terminal service ended or hung under a running desktop: the canvas's
// connection banner says so while the desktop brings a service back, the
// restart prompt ends a service that does not answer, and the terminals
// come back in the folders they ran in.
#include <signal.h>

#include "desktop_canvas.h"

namespace {

using namespace desktop_e2e;

class DesktopService : public DesktopCanvas {
 protected:
  // The process that serves the state folder now, as its endpoint file says.
  std::optional<std::uint32_t> service_pid() {
    auto info = host_client::endpoint::RuntimeFiles{state() / "run"}.read_endpoint();
    if (!info) return std::nullopt;
    return info->pid;
  }

  // Has the terminal's shell write its working folder into `file`.
  void write_pwd(const RunningTerminal& t, const fs::path& file) {
    auto doc = document();
    ASSERT_TRUE(doc);
    ASSERT_NO_FATAL_FAILURE(enter(*doc, t.node));
    x_->type("pwd > " + file.string() + "\n");
    ASSERT_TRUE(test_support::wait_until([&] { return !test_support::read_text(file).empty(); }, 60s))
        << "the shell wrote no " << file;
    x_->key(XK_Escape);  // leaves the terminal
  }

  // Once the service behind the canvas runs again: the test's own
  // connection to it, and the node's terminal running on it.
  void wait_terminal_back(const RunningTerminal& t, std::uint32_t old_pid) {
    ASSERT_TRUE(test_support::wait_until(
        [&] {
          const auto pid = service_pid();
          return pid && *pid != old_pid;
        },
        120s))
        << "no new service";
    host_.reset();
    ASSERT_TRUE(connect_host()) << "no connection to the new service";
    ASSERT_TRUE(test_support::wait_until([&] { return host_runs(peer(t.node.id)); }, 120s))
        << "the terminal did not come back";
  }

  const char* shots_ = std::getenv("KORVALE_E2E_SHOTS");
};

TEST_F(DesktopService, AServiceKilledUnderTheDesktopComesBackWithItsTerminalsAndTheBannerGoes) {
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  // The empty canvas greets with its welcome card, kept to look at.
  if (shots_) write_ppm(settled(), fs::path(shots_) / "welcome.ppm");
  std::optional<RunningTerminal> t;
  ASSERT_NO_FATAL_FAILURE(add_running_terminal(40, 300, t));
  ASSERT_NO_FATAL_FAILURE(write_pwd(*t, dir_.path() / "pwd-before"));
  const auto pid = service_pid();
  ASSERT_TRUE(pid);

  const e2e::Shot before = settled();
  ASSERT_EQ(::kill(static_cast<pid_t>(*pid), SIGKILL), 0);
  // The banner shows while the desktop brings a service back.
  std::optional<e2e::Shot> banner;
  test_support::wait_until(
      [&] {
        e2e::Shot now = x_->shot(window_);
        if (banner_pixels(before, now) < 200) return false;
        banner = std::move(now);
        return true;
      },
      60s, 5ms);
  ASSERT_TRUE(banner) << "no banner while the service was away";
  if (shots_) write_ppm(*banner, fs::path(shots_) / "service-banner.ppm");

  ASSERT_NO_FATAL_FAILURE(wait_terminal_back(*t, *pid));
  EXPECT_TRUE(test_support::wait_until([&] { return banner_pixels(before, x_->shot(window_)) == 0; }, 60s))
      << "the banner stayed";
  ASSERT_NO_FATAL_FAILURE(write_pwd(*t, dir_.path() / "pwd-after"));
  EXPECT_EQ(test_support::read_text(dir_.path() / "pwd-after"), test_support::read_text(dir_.path() / "pwd-before"));
}

TEST_F(DesktopService, TheRestartPromptEndsAServiceThatDoesNotAnswerAndTheTerminalsComeBack) {
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  std::optional<RunningTerminal> t;
  ASSERT_NO_FATAL_FAILURE(add_running_terminal(40, 300, t));
  ASSERT_NO_FATAL_FAILURE(write_pwd(*t, dir_.path() / "pwd-before"));
  const auto pid = service_pid();
  ASSERT_TRUE(pid);
  stop_desktop();

  // The service holds its lock and never answers the next desktop.
  ASSERT_EQ(::kill(static_cast<pid_t>(*pid), SIGSTOP), 0);
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  const e2e::Shot before = settled();
  std::optional<e2e::Shot> banner;
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        e2e::Shot now = settled();
        if (banner_pixels(before, now) < 200) return false;
        banner = std::move(now);
        return true;
      },
      120s))
      << "no banner for the silent service";
  if (shots_) write_ppm(*banner, fs::path(shots_) / "service-busy-banner.ppm");

  // The palette's restart: the probe names the process, the dialog asks.
  const ScreenPoint empty = area_point(600, 250);
  x_->click(empty.x, empty.y);
  const uint32_t corner = empty_corner();
  x_->key(XK_k, {XK_Control_L});
  settled();
  x_->type("Restart the terminal service");
  settled();
  x_->key(XK_Return);
  ASSERT_TRUE(test_support::wait_until([&] { return asking(corner); }, 60s)) << "no restart question";
  if (shots_) write_ppm(settled(), fs::path(shots_) / "service-restart-dialog.ppm");
  x_->key(XK_Return);

  ASSERT_NO_FATAL_FAILURE(wait_terminal_back(*t, *pid));
  EXPECT_TRUE(test_support::wait_until([&] { return !asking(corner); }, 60s)) << "the question stayed";
  ASSERT_NO_FATAL_FAILURE(write_pwd(*t, dir_.path() / "pwd-after"));
  EXPECT_EQ(test_support::read_text(dir_.path() / "pwd-after"), test_support::read_text(dir_.path() / "pwd-before"));
}

}  // namespace

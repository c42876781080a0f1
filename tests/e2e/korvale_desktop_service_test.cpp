// The terminal service ended or hung under a running desktop: the canvas's
// connection banner says so while the desktop brings a service back, the
// restart prompt ends a service that does not answer, and the terminals
// come back in the folders they ran in. And the desktop driving the
// service taken over, or hung (stopped whole, or only its window's
// thread): a desktop waiting to drive is told.
#include <signal.h>

#include "desktop_canvas.h"
#include "stopped_thread.h"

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

  // Another desktop's connection to this desktop's service, asking to
  // write (taking it over, or waiting).
  std::unique_ptr<WireClient> other_desktop(bool take_over, hw::Access expected) {
    return attach_as(state() / "run", "desktop-e2e-elsewhere", take_over, expected);
  }
  // Whether the desktop waiting to drive is told, within a minute, that the
  // driver answers (or stopped answering).
  static bool told_driver(WireClient& waiting, bool answering) {
    return waiting
        .push(
            [&](const hw::FrameBody& f) {
              const auto* state = std::get_if<hw::body::DriverState>(&f);
              return state != nullptr && state->answering == answering;
            },
            60s)
        .has_value();
  }

  // How many times the service has asked a driving desktop whether it is
  // there (its debug log says each).
  size_t times_asked() {
    size_t n = 0;
    for (const auto& name : test_support::names_in(state() / "logs")) {
      const std::string log = test_support::read_text(state() / "logs" / name);
      for (size_t at = 0; (at = log.find("asked the driving desktop whether it is there", at)) != std::string::npos;
           ++at) {
        ++n;
      }
    }
    return n;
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

// Another desktop takes this computer's service over: the desktop is told
// at once, with the offer to take it back, and typing says it in plain
// words. The desktop that took it then hangs while its terminals print
// nothing: within the service's 20 s this desktop is told it stopped
// answering, and Take over brings the service back here.
TEST_F(DesktopService, ADesktopTakenOverIsToldAtOnceAndOfferedTheServiceBackWhenTheOtherStopsAnswering) {
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  std::optional<RunningTerminal> t;
  ASSERT_NO_FATAL_FAILURE(add_running_terminal(40, 300, t));
  const e2e::Shot before = settled();

  auto other = other_desktop(true, hw::Access::Writable);
  ASSERT_TRUE(other) << "the other desktop could not take the service over";
  ASSERT_TRUE(
      test_support::wait_until([&] { return logged("another desktop took the host over; this one reads only"); }, 30s));
  const auto taken = banner_shown(before);
  ASSERT_TRUE(taken) << "no banner once taken over";
  if (shots_) write_ppm(taken->first, fs::path(shots_) / "taken-over-banner.ppm");

  // Typing says what happened, not the wire's words.
  auto doc = document();
  ASSERT_TRUE(doc);
  ASSERT_NO_FATAL_FAILURE(enter(*doc, t->node));
  x_->type("echo nothing\n");
  ASSERT_TRUE(test_support::wait_until(
      [&] { return logged("What you typed didn't reach the terminal: another desktop is driving it now"); }, 30s));
  for (const auto& name : test_support::names_in(state() / "logs")) {
    if (!name.starts_with("desktop")) continue;
    EXPECT_EQ(test_support::read_text(state() / "logs" / name).find("CapabilityUnavailable"), std::string::npos)
        << "a wire error's name reached the desktop's words";
  }
  x_->key(XK_Escape);

  // The desktop that drives now hangs, and sends and is sent nothing.
  other->hold_reading(true);
  const auto hung = std::chrono::steady_clock::now();
  const auto silent = banner_shown(before, &taken->first);
  ASSERT_TRUE(silent) << "the banner did not say the driver stopped answering";
  std::fprintf(stderr, "the banner said the driver stopped answering after %.1f s\n",
               std::chrono::duration<double>(std::chrono::steady_clock::now() - hung).count());
  if (shots_) write_ppm(silent->first, fs::path(shots_) / "driver-silent-banner.ppm");
  EXPECT_TRUE(test_support::wait_until([&] { return logged("the desktop driving the host stopped answering"); }, 60s));

  // Take over, the banner's last button.
  press_banner_end(silent->second);
  ASSERT_TRUE(test_support::wait_until([&] { return logged("taking this computer's terminal service over"); }, 30s))
      << "Take over did nothing";
  other->hold_reading(false);
  ASSERT_TRUE(other->push(
      [](const hw::FrameBody& f) {
        const auto* changed = std::get_if<hw::body::AccessChanged>(&f);
        return changed != nullptr && changed->access == hw::Access::ReadOnly;
      },
      60s))
      << "the other desktop was not told it reads only now";
  EXPECT_TRUE(test_support::wait_until([&] { return banner_pixels(before, settled()) == 0; }, 60s))
      << "the banner stayed";
  ASSERT_NO_FATAL_FAILURE(write_pwd(*t, dir_.path() / "pwd-after"));
}

// The desktop drives its service and stops (SIGSTOP) while its terminals
// print nothing: a desktop waiting to drive is told, and told again once
// it runs on. While it runs, it answers every question the service asks.
TEST_F(DesktopService, ADesktopThatStopsWhileItDrivesIsToldToTheDesktopWaitingToDrive) {
  extra_env_ = {"KORVALE_TEST_DRIVER_SILENT_MS=2000", "KORVALE_LOG=debug"};
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  std::optional<RunningTerminal> t;
  ASSERT_NO_FATAL_FAILURE(add_running_terminal(40, 300, t));
  auto waiting = other_desktop(false, hw::Access::ReadOnly);
  ASSERT_TRUE(waiting) << "the other desktop was not let wait";
  const auto driver_said = [&](bool answering) { return told_driver(*waiting, answering); };
  // Asked again and again, and answering each time.
  ASSERT_TRUE(test_support::wait_until([&] { return times_asked() >= 4; }, 120s)) << "the quiet desktop was not asked";
  for (const auto& frame : waiting->backlog()) {
    EXPECT_FALSE(std::holds_alternative<hw::body::DriverState>(frame.body)) << "told of a desktop that answers";
  }

  ASSERT_EQ(::kill(desktop_.pid(), SIGSTOP), 0);
  const bool told = driver_said(false);
  ASSERT_EQ(::kill(desktop_.pid(), SIGCONT), 0);
  ASSERT_TRUE(told) << "the waiting desktop was not told the driver stopped";
  ASSERT_TRUE(driver_said(true)) << "nor told it answers again";
  ASSERT_NO_FATAL_FAILURE(write_pwd(*t, dir_.path() / "pwd-after"));
}

// The desktop drives its service and only its window's thread stops: the
// threads of its connections run on, read all they are sent and would
// answer for it. With its terminal quiet and with it printing all the
// time, a desktop waiting to drive is told the driver stopped, and told
// again once the window runs on; while the window runs, it answers.
struct WindowStop {
  std::string name;
  // Typed into the terminal first, with a line it prints once it runs.
  std::string command;
  std::string printing;
  friend void PrintTo(const WindowStop& c, std::ostream* out) { *out << c.name; }
};

class DesktopWindowStop : public DesktopService, public ::testing::WithParamInterface<WindowStop> {};

TEST_P(DesktopWindowStop, ADesktopWhoseWindowStopsWhileItDrivesIsToldToTheDesktopWaitingToDrive) {
  const WindowStop& c = GetParam();
  // Long enough that a busy window under the sanitizers answers in time.
  extra_env_ = {"KORVALE_TEST_DRIVER_SILENT_MS=6000", "KORVALE_LOG=debug"};
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  std::optional<RunningTerminal> t;
  ASSERT_NO_FATAL_FAILURE(add_running_terminal(40, 300, t));
  if (!c.command.empty()) {
    auto doc = document();
    ASSERT_TRUE(doc);
    ASSERT_NO_FATAL_FAILURE(enter(*doc, t->node));
    x_->type(c.command + "\n");
    ASSERT_TRUE(host().wait_output(t->id, c.printing, 60s)) << "the terminal does not print";
  }
  auto waiting = other_desktop(false, hw::Access::ReadOnly);
  ASSERT_TRUE(waiting) << "the other desktop was not let wait";
  const auto driver_said = [&](bool answering) { return told_driver(*waiting, answering); };
  const size_t asked = times_asked();
  ASSERT_TRUE(test_support::wait_until([&] { return times_asked() >= asked + 4; }, 120s))
      << "the driving desktop was not asked";
  for (const auto& frame : waiting->backlog()) {
    EXPECT_FALSE(std::holds_alternative<hw::body::DriverState>(frame.body)) << "told of a window that runs";
  }

  bool told = false;
  {
    auto stopped = e2e::StoppedThread::stop(desktop_.pid());
    if (!stopped && stopped.error().refused) GTEST_SKIP() << stopped.error().text;
    ASSERT_TRUE(stopped) << stopped.error().text;
    const auto since = std::chrono::steady_clock::now();
    told = driver_said(false);
    std::fprintf(stderr, "told the window stopped after %.1f s\n",
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count());
  }
  ASSERT_TRUE(told) << "the desktop waiting to drive was not told the window stopped";
  ASSERT_TRUE(driver_said(true)) << "nor told it answers again";
  EXPECT_TRUE(test_support::wait_until([&] { return times_asked() >= asked + 8; }, 120s))
      << "the driving desktop was not asked again";
}

INSTANTIATE_TEST_SUITE_P(Terminal, DesktopWindowStop,
                         ::testing::Values(WindowStop{.name = "Quiet"},
                                           WindowStop{.name = "Printing",
                                                      .command = "while :; do seq 50; sleep 0.1; done",
                                                      .printing = "49\r\n50\r\n"}),
                         [](const ::testing::TestParamInfo<WindowStop>& info) { return info.param.name; });

}  // namespace

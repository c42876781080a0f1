// korvale-desktop from its start to its first frame on screen, under Xvfb:
// the real program, each start a process of its own, the time the desktop
// logs itself ("first frame ms=", from main to the first frame presented).
//   warm  a data folder that a start before made, with its korvaled still
//         running (what a user meets most days);
//   fresh a new data folder every time, korvaled started by the desktop
//         itself in the background (a first start).
// Each start is ended with SIGTERM once its frame is logged; the warm run's
// service is ended once at the end.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "../tests/e2e/x_display.h"
#include "test_support/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

#ifdef KORVALE_DESKTOP_PROGRAM
const fs::path kDesktop = KORVALE_DESKTOP_PROGRAM;
#else
const fs::path kDesktop = "korvale-desktop";
#endif

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench_desktop_start: %s\n", what.c_str());
  std::abort();
}

// One Xvfb for the whole run.
const std::string& display() {
  static e2e::Child server;
  static const std::string number = [] {
    auto xvfb = e2e::which("Xvfb");
    if (!xvfb) die("needs Xvfb (scripts/setup)");
    auto shown = e2e::start_xvfb(server, *xvfb);
    if (!shown) die("Xvfb did not start");
    return *shown;
  }();
  return number;
}

std::vector<std::string> environment(const fs::path& home) {
  return {"DISPLAY=" + display(),
          "HOME=" + home.string(),
          "XDG_RUNTIME_DIR=" + (home / "run").string(),
          "XDG_CONFIG_HOME=" + (home / ".config").string(),
          // No session bus: SDL would fork dbus-launch for one.
          "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/korvale-bench-bus",
          "KORVALE_SHELL=/bin/sh",
          "KORVALE_LOG=info"};
}

// Starts the desktop on `state`, reads its standard error until it logs its
// first frame, ends it; the milliseconds it logged.
double one_start(const fs::path& state, const fs::path& home) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) die("no pipe");
  e2e::Child desktop;
  if (!desktop.start({kDesktop.string(), "--state-dir", state.string()}, environment(home), -1, out[1])) {
    die("korvale-desktop did not start");
  }
  ::close(out[1]);
  std::optional<double> ms;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!ms && std::chrono::steady_clock::now() < deadline) {
    auto line = e2e::read_line(out[0], 60s);
    if (!line) break;
    const size_t at = line->find("first frame ms=");
    if (at != std::string::npos) ms = std::stod(line->substr(at + 15));
  }
  ::close(out[0]);
  desktop.stop();
  if (!ms) die("no first frame logged");
  return *ms;
}

// The data folder's korvaled, ended through its own end-service mode.
void end_service(const fs::path& state) {
  const fs::path korvaled = kDesktop.parent_path() / "korvaled";
  e2e::Child ender;
  if (ender.start({korvaled.string(), "--state-dir", state.string(), "--end-service"}, {}, -1, -1)) {
    (void)ender.wait_exit(30s);
  }
}

void BM_DesktopFirstFrame(benchmark::State& state) {
  const bool warm = state.range(0) == 1;
  test_support::TempDir dir;
  const fs::path home = dir / "home";
  fs::create_directories(home / "run");
  fs::permissions(home / "run", fs::perms::owner_all);
  int started = 0;
  const fs::path kept = dir / "state";
  // The start that makes the warm folder and its service, not counted.
  if (warm) (void)one_start(kept, home);
  std::vector<double> all;
  for (auto _ : state) {
    const fs::path folder = warm ? kept : dir / ("state-" + std::to_string(started));
    const double ms = one_start(folder, home);
    all.push_back(ms);
    state.SetIterationTime(ms / 1000.0);
    if (!warm) end_service(folder);
    ++started;
  }
  if (warm) end_service(kept);
  std::sort(all.begin(), all.end());
  state.counters["min_ms"] = all.front();
  state.counters["median_ms"] = all[all.size() / 2];
  state.counters["max_ms"] = all.back();
}

BENCHMARK(BM_DesktopFirstFrame)
    ->ArgName("warm")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond);

}  // namespace

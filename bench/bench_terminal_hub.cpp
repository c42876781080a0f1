// The desktop's side of a terminal through its hub and the real korvaled:
// the time from a key handed to the hub until its echo is in the terminal's
// screen model, and 100 MB of `cat` output into an attached terminal's
// model.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "agent_output.h"
#include "host_client/endpoint.h"
#include "korvale-desktop/machines/terminal_hub/hub.h"
#include "test_support/test_support.h"

namespace {

namespace th = korvale_desktop::machines::terminal_hub;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kKeystrokes = 1000;

// The hub's wake callback as a signal the benchmark can wait on.
struct Waker {
  std::mutex mutex;
  std::condition_variable changed;
  std::uint64_t count = 0;

  th::Wake callback() {
    return [this] {
      {
        std::lock_guard lock(mutex);
        ++count;
      }
      changed.notify_all();
    };
  }
  // Waits until `done` holds, checking after every wake.
  template <typename Done>
  bool wait(Done done, std::chrono::seconds limit = 300s) {
    const auto deadline = Clock::now() + limit;
    std::unique_lock lock(mutex);
    for (;;) {
      const std::uint64_t seen = count;
      lock.unlock();
      if (done()) return true;
      lock.lock();
      if (!changed.wait_until(lock, deadline, [&] { return count != seen; })) return false;
    }
  }
};

// A hub on a korvaled of its own, in a fresh state folder.
struct Rig {
  test_support::TempDir state;
  Waker waker;
  std::optional<th::TerminalHub> hub;

  Rig() {
    ::setenv("KORVALE_NO_LOGIN_ENV", "1", 1);
    ::setenv("KORVALE_SHELL", "/bin/sh", 1);
    th::HubConfig config;
#ifdef KORVALED_PROGRAM
    config.daemon_path = KORVALED_PROGRAM;
#endif
    hub = th::TerminalHub::start(state.path(), "bench", waker.callback(), config);
    if (!waker.wait([&] { return hub->state().connected(); }, 60s)) std::abort();
  }
  ~Rig() {
    const auto pid = hub->service_pid();
    hub->stop();
    if (pid) (void)std::system(("kill -9 " + std::to_string(*pid) + " 2>/dev/null").c_str());
  }

  th::SharedView terminal(std::string key, std::string program, std::vector<std::string> args) {
    hub->create(
        th::TermSpec{.key = key, .program = {{std::move(program), std::move(args)}}, .columns = 120, .rows = 40});
    if (!waker.wait([&] { return hub->view(key).has_value(); })) std::abort();
    return *hub->view(key);
  }
};

std::string last_line(const th::SharedView& view) {
  const std::string text = view->lock()->model.screen_text();
  const size_t end = text.rfind('\n');
  return end == std::string::npos ? text : text.substr(end + 1);
}

// A key handed to the hub for `cat` in canonical mode, until the
// terminal's echo of it is in the model.
void BM_HubKeyEcho(benchmark::State& state) {
  Rig rig;
  auto view = rig.terminal("bench:c:1", "cat", {});
  for (auto _ : state) {
    std::vector<double> micros;
    micros.reserve(kKeystrokes);
    std::string line;
    for (int i = 0; i < kKeystrokes; ++i) {
      if (i % 50 == 49) {
        // Ends the line (canonical lines are bounded); its echo and cat's
        // copy are taken off untimed.
        rig.hub->send_input("bench:c:1", "\r", false);
        const std::string copied = line;
        if (!rig.waker.wait([&] { return view->lock()->model.screen_text().ends_with(copied + "\n" + copied); })) {
          std::abort();
        }
        line.clear();
      }
      const char key = static_cast<char>('a' + i % 26);
      line += key;
      const auto sent = Clock::now();
      rig.hub->send_input("bench:c:1", std::string(1, key), false);
      if (!rig.waker.wait([&] { return last_line(view) == line; })) std::abort();
      micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
    }
    std::sort(micros.begin(), micros.end());
    state.counters["echo_median_us"] = micros[micros.size() / 2];
    state.counters["echo_p99_us"] = micros[micros.size() * 99 / 100];
  }
}

// `cat` of 100 MB into an attached terminal's model: from the line that
// lets it start until its exit record has been applied after all its
// output.
void BM_HubOutput(benchmark::State& state) {
  const std::string file = bench_support::agent_output_file();
  Rig rig;
  int round = 0;
  for (auto _ : state) {
    const std::string key = "bench:c:" + std::to_string(100 + round++);
    auto view = rig.terminal(key, "/bin/sh", {"-c", "read go; exec cat '" + file + "'"});
    const auto start = Clock::now();
    rig.hub->send_input(key, "\r", false);
    if (!rig.waker.wait([&] { return !view->lock()->status.running(); })) std::abort();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    if (view->lock()->gap) std::abort();  // output lost: the figure would mean nothing
    rig.hub->close(key);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bench_support::kAgentOutputBytes) * state.iterations());
}

}  // namespace

BENCHMARK(BM_HubKeyEcho)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_HubOutput)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

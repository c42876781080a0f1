// A task's round trip between two agents, from `korvale ask` typed into the
// asking agent's shell to the result back in it, the receiving agent
// answering at once from its own loop (`korvale next`, then `korvale
// result`: a task typed into an agent's terminal waits for the terminal's
// Enter pause, which would hide what the crossing costs): across two
// korvaled on this machine joined by ssh (a test sshd on loopback; the home
// service's relayer carries the task there and the result back, as while no
// desktop is open), against both agents on one korvaled, in the same run.
// The same crossing with Korvale open: the desktop's hubs to both services
// (the far one over its own ssh link) and the canvas attended at the home
// service, ticked at the desktop's heartbeat as the workbench does for a
// canvas carried in the background, the home service's relayer still the
// carrier: once without git sync (the crossings go unstamped), once with it
// (the same repository checked out on both machines; the service asks the
// desktop for each crossing's stamp) with no commit moving (the stamps use
// the last run), and once with a commit on each machine before every ask
// (untimed), so that both crossings of each round trip wait for a run of
// their own.
// 200 round trips each: median and 99th percentile, and the far figures as
// ratios to the local ones and to the plain crossing of the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host_client/remote.h"
#include "host_client/testing/plain_git.h"
#include "korvale-desktop/machines/git/canvas_git.h"
#include "korvale-desktop/machines/relay_keeper/background_relay.h"
#include "korvale-desktop/machines/terminal_hub/hub.h"
#include "korvaled/testing/two_machines.h"
#include "platform/sys/time.h"
#include "test_support/test_support.h"

namespace {

using namespace korvaled::testing::two_machines;
using korvaled::testing::ServiceProcess;
using korvaled::testing::WireClient;
using Clock = std::chrono::steady_clock;

#ifdef KORVALED_PROGRAM
constexpr const char* kProgram = KORVALED_PROGRAM;
#else
constexpr const char* kProgram = "korvaled";
#endif

constexpr int kRoundTrips = 200;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench_relay_round_trip: %s\n", what.c_str());
  std::abort();
}

// A's shell, where each ask is typed, and the connection that reads it.
struct Asker {
  WireClient* desk = nullptr;
  std::uint64_t a = 0;
  int asked = 0;
  // Done before each ask, outside its time.
  std::function<void()> before_each;

  // One ask, typed and waited for; its milliseconds.
  double round_trip() {
    if (before_each) before_each();
    const std::string marker = "RT-" + std::to_string(++asked) + "-0";
    const auto sent = Clock::now();
    if (!type(*desk, a, "korvale ask B 'print 42' >/dev/null; echo \"RT-" + std::to_string(asked) + "-$?\"\r")) {
      die("could not type into A");
    }
    if (!desk->wait_output(a, marker, std::chrono::seconds(120))) die("no answer to ask " + marker);
    return std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
  }
};

std::pair<double, double> median_and_p99(Asker& asker) {
  (void)asker.round_trip();  // the link up and every cache warm, untimed
  std::vector<double> ms;
  ms.reserve(kRoundTrips);
  for (int i = 0; i < kRoundTrips; ++i) ms.push_back(asker.round_trip());
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms[ms.size() * 99 / 100]};
}

std::pair<double, double> local_figures;
std::pair<double, double> plain_figures;

std::pair<double, double> one_service() {
  test_support::TempDir temp;
  auto service = ServiceProcess::start(temp.path() / "one");
  if (!service) die("service: " + service.error());
  auto desk = (*service)->attached("desk");
  if (!desk || !desk->bridge_sync(one_machine(kLoopB))) die("no bridge");
  const auto b = open(*desk, 2, kNextTaskAgent);
  if (b == 0 || !desk->wait_output(b, "B-READY")) die("B did not start");
  Asker asker{desk.get(), open(*desk, 1, "exec /bin/sh -i")};
  if (asker.a == 0) die("A did not start");
  return median_and_p99(asker);
}

std::pair<double, double> two_services() {
  SshServer sshd;
  test_support::TempDir temp;
  auto far = start_far(sshd, kNextTaskAgent, kLoopB);
  if (!far) die(far.error());
  auto home = start_home(sshd, temp.path() / "home", seen_from(true, 1, kLoopB));
  if (!home) die(home.error());
  auto stored = home->desk->call(far_plan(kProgram, 1, kLoopB));
  if (!stored || !std::holds_alternative<host_wire::body::RelayPlanStored>(*stored)) die("plan not stored");
  Asker asker{home->desk.get(), home->a};
  return median_and_p99(asker);
}

void git(const fs::path& dir, std::vector<std::string> args) {
  if (auto done = host_client::testing::plain_git(dir, std::move(args)); !done) die("git: " + done.error());
}

namespace th = korvale_desktop::machines::terminal_hub;
namespace rk = korvale_desktop::machines::relay_keeper;
namespace cg = korvale_desktop::machines::git;

// The desktop's loop for one canvas carried in the background: a tick at
// every 500 ms heartbeat. Its wake may be called after it went (a git run's
// thread ends late): the callback holds only a weak share of its state.
class DesktopLoop {
 public:
  th::Wake wake() const {
    return [weak = std::weak_ptr<State>(state_)] {
      if (auto state = weak.lock()) state->rouse();
    };
  }
  void run(rk::BackgroundRelay& relay) {
    thread_ = std::thread([state = state_, &relay] {
      auto next_beat = std::chrono::steady_clock::now();
      std::unique_lock lock(state->mutex);
      while (!state->stop) {
        state->changed.wait_until(lock, next_beat, [&] { return state->woken || state->stop; });
        state->woken = false;
        lock.unlock();
        if (std::chrono::steady_clock::now() >= next_beat) {
          (void)relay.tick(sys::now_ms());
          next_beat = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        }
        lock.lock();
      }
    });
  }
  void stop() {
    {
      std::lock_guard lock(state_->mutex);
      state_->stop = true;
    }
    state_->changed.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  ~DesktopLoop() { stop(); }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool woken = false;
    bool stop = false;
    void rouse() {
      {
        std::lock_guard lock(mutex);
        woken = true;
      }
      changed.notify_all();
    }
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::thread thread_;
};

enum class Git : std::uint8_t { Off, Still, Moving };

std::pair<double, double> desktop_open(Git git_sync) {
  SshServer sshd;
  test_support::TempDir temp;
  ::setenv("PATH", sshd.path_with_wrapper().c_str(), 1);
  ::setenv("KORVALE_NO_LOGIN_ENV", "1", 1);

  // One repository on both machines.
  const fs::path project = temp.path() / "project";
  const fs::path far_project = sshd.remote_home() / "project";
  fs::create_directories(project);
  git(project, {"init", "-q", "-b", "main"});
  test_support::write_file(project / "readme", "first\n");
  git(project, {"add", "readme"});
  git(project, {"commit", "-q", "-m", "first"});
  git(sshd.remote_home(), {"clone", "-q", project.string(), far_project.string()});

  // The far service at home in the far home, as on a machine of its own:
  // its checkout is among the folders it lets desktops reach.
  korvaled::testing::ServiceOptions far_home;
  far_home.env["HOME"] = sshd.remote_home().string();
  auto far = start_far(sshd, kNextTaskAgent, kLoopB, std::move(far_home));
  if (!far) die(far.error());
  const fs::path home_state = temp.path() / "home";
  auto home = start_home(sshd, home_state, seen_from(true, 1, kLoopB));
  if (!home) die(home.error());
  // The plan the desktop hands the home service, whose relayer carries.
  auto stored = home->desk->call(far_plan(kProgram, 1, kLoopB));
  if (!stored || !std::holds_alternative<host_wire::body::RelayPlanStored>(*stored)) die("plan not stored");

  DesktopLoop loop;
  th::HubConfig config;
  config.daemon_path = kProgram;
  const th::TerminalHub home_hub = th::TerminalHub::start(home_state, "desk", loop.wake(), config);
  const th::RemoteTarget far_target = th::remote_target::Ssh{std::string(SshServer::kHost), std::nullopt, kProgram};
  const th::TerminalHub far_hub = th::TerminalHub::start_remote(home_state, "desk", {.target = far_target}, loop.wake());
  for (const auto& hub : {home_hub, far_hub}) {
    if (!test_support::wait_until([&] { return hub.state().connected(); }, std::chrono::seconds(120))) {
      die("a hub never connected");
    }
    hub.register_canvas("w:c");
  }

  // Without git sync: the layer attended, its crossings unstamped.
  if (git_sync == Git::Off) {
    rk::BackgroundRelay relay{.key = kLayer, .canvas = "w:c", .home = home_hub, .hubs = {{"far", far_hub}}};
    loop.run(relay);
    Asker asker{home->desk.get(), home->a};
    auto figures = median_and_p99(asker);
    loop.stop();
    relay.leave();
    for (const auto& hub : {home_hub, far_hub}) hub.stop();
    return figures;
  }

  // The machine's git access as the workbench gives it.
  std::string ssh = "ssh -o ConnectTimeout=15 -o ServerAliveInterval=15 -o BatchMode=yes";
  if (auto socket = th::link_socket(home_state, far_target)) {
    ssh += " " + host_client::remote::through_connection(*socket);
  }
  cg::CanvasGit canvas_git = cg::CanvasGit::for_project(project, {});
  canvas_git.stamps().with([&](app_core::git_sync::Stamps& stamps) {
    stamps.finished = std::make_shared<const std::function<void()>>([home_hub] { home_hub.look_again(kLayer); });
  });
  canvas_git.set_machines({{"far", cg::MachineGit{std::string(SshServer::kHost) + ":" + far_project.string(),
                                                  {{"GIT_SSH_COMMAND", ssh}},
                                                  far_project.string()}}});
  rk::BackgroundRelay relay{
      .key = kLayer, .canvas = "w:c", .git = std::move(canvas_git), .home = home_hub, .hubs = {{"far", far_hub}}};
  loop.run(relay);
  // The repository check found the shared history: the stamps know the machine.
  if (!test_support::wait_until(
          [&] {
            return relay.git->stamps().with([](auto& stamps) { return stamps.remotes.contains("far"); });
          },
          std::chrono::seconds(120))) {
    std::string said;
    for (const auto& line : relay.git->lines()) said += " " + line.text;
    die("git sync never came on for the machine:" + said);
  }
  Asker asker{home->desk.get(), home->a};
  if (git_sync == Git::Moving) {
    asker.before_each = [&, n = 0]() mutable {
      const std::string message = "move " + std::to_string(++n);
      git(project, {"commit", "-q", "--allow-empty", "-m", message});
      git(far_project, {"commit", "-q", "--allow-empty", "-m", message});
    };
  }
  auto figures = median_and_p99(asker);
  loop.stop();
  relay.leave();
  for (const auto& hub : {home_hub, far_hub}) hub.stop();
  // The runs synced the refs both ways.
  git(project, {"rev-parse", "-q", "--verify", "korvale-far/main"});
  git(far_project, {"rev-parse", "-q", "--verify", "korvale-local/main"});
  return figures;
}

void BM_OneServiceRoundTrip(benchmark::State& state) {
  for (auto _ : state) local_figures = one_service();
  state.counters["median_ms"] = local_figures.first;
  state.counters["p99_ms"] = local_figures.second;
}

// The figures of one way across machines, and their ratios to one service's
// and to the plain crossing's.
std::pair<double, double> across(benchmark::State& state,
                                 const std::function<std::pair<double, double>()>& round_trips) {
  std::pair<double, double> figures;
  for (auto _ : state) figures = round_trips();
  state.counters["median_ms"] = figures.first;
  state.counters["p99_ms"] = figures.second;
  if (local_figures.first > 0) {
    state.counters["median_ratio_to_local"] = figures.first / local_figures.first;
    state.counters["p99_ratio_to_local"] = figures.second / local_figures.second;
  }
  if (plain_figures.first > 0) {
    state.counters["median_ratio_to_plain"] = figures.first / plain_figures.first;
    state.counters["p99_ratio_to_plain"] = figures.second / plain_figures.second;
  }
  return figures;
}

void BM_AcrossMachinesRoundTrip(benchmark::State& state) { plain_figures = across(state, two_services); }

void BM_AcrossMachinesKorvaleOpenRoundTrip(benchmark::State& state) {
  across(state, [] { return desktop_open(Git::Off); });
}

void BM_AcrossMachinesGitSyncRoundTrip(benchmark::State& state) {
  across(state, [] { return desktop_open(Git::Still); });
}

void BM_AcrossMachinesGitSyncEveryCommitMovesRoundTrip(benchmark::State& state) {
  across(state, [] { return desktop_open(Git::Moving); });
}

const bool kProgramChosen = [] { return ::setenv("KORVALED_BIN", kProgram, 0) == 0; }();

}  // namespace

// One service first: the figures across machines divide by its.
BENCHMARK(BM_OneServiceRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AcrossMachinesRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AcrossMachinesKorvaleOpenRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AcrossMachinesGitSyncRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AcrossMachinesGitSyncEveryCommitMovesRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(1);

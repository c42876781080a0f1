// A task's round trip between two agents, from `korvale ask` typed into the
// asking agent's shell to the result back in it, the receiving agent
// answering at once from its own loop (`korvale next`, then `korvale
// result`: a task typed into an agent's terminal waits for the terminal's
// Enter pause, which would hide what the crossing costs): across two
// korvaled on this machine joined by ssh (a test sshd on loopback; the home
// service's relayer carries the task there and the result back, as while no
// desktop is open), against both agents on one korvaled, in the same run.
// 200 round trips each: median and 99th percentile, and the far figures as
// ratios to the local ones.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "korvaled/testing/two_machines.h"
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

  // One ask, typed and waited for; its milliseconds.
  double round_trip() {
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

void BM_OneServiceRoundTrip(benchmark::State& state) {
  for (auto _ : state) local_figures = one_service();
  state.counters["median_ms"] = local_figures.first;
  state.counters["p99_ms"] = local_figures.second;
}

void BM_AcrossMachinesRoundTrip(benchmark::State& state) {
  std::pair<double, double> figures;
  for (auto _ : state) figures = two_services();
  state.counters["median_ms"] = figures.first;
  state.counters["p99_ms"] = figures.second;
  if (local_figures.first > 0) {
    state.counters["median_ratio_to_local"] = figures.first / local_figures.first;
    state.counters["p99_ratio_to_local"] = figures.second / local_figures.second;
  }
}

const bool kProgramChosen = [] { return ::setenv("KORVALED_BIN", kProgram, 0) == 0; }();

}  // namespace

// One service first: the figures across machines divide by its.
BENCHMARK(BM_OneServiceRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AcrossMachinesRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(1);

// Terminal output from a child to a desktop over the real socket of a real
// korvaled (100 MB of `cat`), against reading a bare pseudo-terminal; and
// the time from a key sent by the desktop to its echo arriving back.
#include <benchmark/benchmark.h>

#include <errno.h>
#include <stdlib.h>
#include <unistd.h>
#include "agent_output.h"
#include "bare_pty.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "korvaled/testing/test_client.h"
#include "pty/native.h"
#include "test_support/test_support.h"

namespace {

namespace hw = host_wire;
namespace terminal = host_wire::terminal;
using korvaled::testing::ServiceProcess;
using korvaled::testing::WireClient;
using Clock = std::chrono::steady_clock;

constexpr size_t kFileBytes = bench_support::kAgentOutputBytes;
constexpr int kKeystrokes = 1000;

const std::string& sample_file() { return bench_support::agent_output_file(); }

struct Service {
  test_support::TempDir state;
  std::unique_ptr<ServiceProcess> process;
  std::unique_ptr<WireClient> client;
};

std::unique_ptr<Service> start_service() {
#ifdef KORVALED_PROGRAM
  ::setenv("KORVALED_BIN", KORVALED_PROGRAM, 0);
#endif
  auto service = std::make_unique<Service>();
  auto process = ServiceProcess::start(service->state.path());
  if (!process) {
    std::fprintf(stderr, "korvaled: %s\n", process.error().c_str());
    std::abort();
  }
  service->process = std::move(*process);
  service->client = service->process->attached("bench");
  if (!service->client) std::abort();
  return service;
}

std::uint64_t create(WireClient& client, terminal::TerminalProgram program) {
  terminal::op::Create create;
  create.peer_id = "bench:c:1";
  create.program = std::move(program);
  create.columns = 80;
  create.rows = 24;
  auto created = client.terminal(create);
  if (!created) std::abort();
  return std::get<terminal::result::Created>(*created).terminal_id;
}

// `cat` in a pseudo-terminal, read by this thread alone.
void BM_BarePty(benchmark::State& state) { bench_support::bare_pty_read(state); }

// The same output through korvaled to an attached desktop over its socket:
// from the create request to the exit record on the desktop's side.
void BM_ServiceOutput(benchmark::State& state) {
  const std::string file = sample_file();
  auto service = start_service();
  WireClient& client = *service->client;
  size_t total = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    const std::uint64_t id = create(client, terminal::program::Command{"cat", {file}});
    if (!client.terminal(terminal::op::Attach{id, std::nullopt})) std::abort();
    size_t got = 0;
    const bool ended = client.watch_records(
        id,
        [&](const terminal::TerminalRecord& record) {
          if (const auto* o = std::get_if<terminal::event::Output>(&record.event)) got += o->bytes.size();
          return std::holds_alternative<terminal::event::Exited>(record.event);
        },
        std::chrono::minutes(5));
    if (!ended) std::abort();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    total += got;
    (void)client.terminal(terminal::op::Close{id});
  }
  state.SetBytesProcessed(static_cast<int64_t>(total));
}

// A key sent by the desktop to `cat` in canonical mode, until the
// terminal's echo of it arrives back at the desktop.
void BM_KeyEcho(benchmark::State& state) {
  auto service = start_service();
  WireClient& client = *service->client;
  for (auto _ : state) {
    const std::uint64_t id = create(client, terminal::program::Command{"cat", {}});
    if (!client.terminal(terminal::op::Attach{id, std::nullopt})) std::abort();
    std::vector<double> micros;
    micros.reserve(kKeystrokes);
    for (int i = 0; i < kKeystrokes; ++i) {
      if (i % 100 == 99) {
        // Ends the line (canonical lines are bounded); its echo and cat's
        // copy are taken off untimed.
        client.send(hw::body::TerminalOperation{terminal::op::Input{id, hw::Bytes("\r"), 0, false}});
        std::string seen;
        client.watch_records(id, [&](const terminal::TerminalRecord& r) {
          if (const auto* o = std::get_if<terminal::event::Output>(&r.event)) seen.append(o->bytes.view());
          return std::count(seen.begin(), seen.end(), '\n') >= 2;
        });
      }
      const char key = static_cast<char>('a' + i % 26);
      const auto sent = Clock::now();
      client.send(hw::body::TerminalOperation{terminal::op::Input{id, hw::Bytes(std::string(1, key)), 0, false}});
      const bool echoed = client.watch_records(id, [&](const terminal::TerminalRecord& r) {
        const auto* o = std::get_if<terminal::event::Output>(&r.event);
        return o != nullptr && o->bytes.view().find(key) != std::string_view::npos;
      });
      if (!echoed) std::abort();
      micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
    }
    std::sort(micros.begin(), micros.end());
    state.counters["echo_median_us"] = micros[micros.size() / 2];
    state.counters["echo_p99_us"] = micros[micros.size() * 99 / 100];
    (void)client.terminal(terminal::op::Close{id});
  }
}

}  // namespace

BENCHMARK(BM_BarePty)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ServiceOutput)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_KeyEcho)->Unit(benchmark::kMillisecond)->Iterations(1);

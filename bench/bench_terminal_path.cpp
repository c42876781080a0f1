// The whole output path of a host terminal: a child writing 100 MB (`cat`
// of a file) through the pseudo-terminal, the registry, the record ring, the
// host's screen model and one attached connection, against reading the same
// kind of pseudo-terminal with nothing behind it. Also the memory of one idle
// terminal and of a ring at its budget.
#include <benchmark/benchmark.h>

#include <errno.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include "agent_output.h"
#include "bare_pty.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "korvaled/terminals/registry.h"
#include "pty/native.h"
#include "term/terminal_model.h"

namespace {

namespace terminal = host_wire::terminal;
using korvaled::terminals::NewTerminal;
using korvaled::terminals::RecordChannel;
using korvaled::terminals::Registry;

constexpr size_t kFileBytes = bench_support::kAgentOutputBytes;

const std::string& sample_file() { return bench_support::agent_output_file(); }

// `cat` in a pseudo-terminal, read by this thread alone.
void BM_BarePty(benchmark::State& state) { bench_support::bare_pty_read(state); }

// The same output through the registry, with one connection that takes
// every record off its channel as a connection's forwarder would.
void BM_TerminalPath(benchmark::State& state) {
  const std::string file = sample_file();
  size_t total = 0;
  Registry registry(1);
  for (auto _ : state) {
    auto channel = std::make_shared<RecordChannel>();
    size_t got = 0;
    std::thread forwarder([&] {
      // Attached without a bound, so nothing is ever cut: every message is
      // a live record.
      while (auto message = channel->recv()) {
        const auto* live = std::get_if<korvaled::terminals::LiveRecord>(&*message);
        if (live == nullptr) continue;
        if (const auto* o = std::get_if<terminal::event::Output>(&live->record.event)) got += o->bytes.size();
        if (std::holds_alternative<terminal::event::Exited>(live->record.event)) return;
      }
    });
    NewTerminal request;
    request.peer_id = "bench:c:1";
    request.program = terminal::program::Command{"cat", {file}};
    request.columns = 80;
    request.rows = 24;
    const auto start = std::chrono::steady_clock::now();
    auto id = registry.create(std::move(request));
    if (!id) std::abort();
    auto shared = registry.get(*id);
    (*shared)->attach(1, channel, std::nullopt, registry.epoch(), [&](terminal::TerminalRecords m) {
      for (const auto& r : m.items) {
        if (const auto* o = std::get_if<terminal::event::Output>(&r.event)) got += o->bytes.size();
      }
    });
    forwarder.join();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    total += got;
    (void)registry.close(*id);
  }
  state.SetBytesProcessed(static_cast<int64_t>(total));
}

// The host's screen model alone, fed the same bytes in 4 KiB pieces (what
// one read of a pseudo-terminal gives).
void BM_HostModelOnly(benchmark::State& state) {
  std::ifstream in(sample_file(), std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t total = 0;
  for (auto _ : state) {
    auto model = term::TerminalModel::with_scrollback(80, 24, 0);
    for (size_t at = 0; at < text.size(); at += 4096) {
      benchmark::DoNotOptimize(model.advance(std::string_view(text).substr(at, 4096)));
    }
    total += text.size();
  }
  state.SetBytesProcessed(static_cast<int64_t>(total));
}

long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

// Resident memory added by idle 80x24 terminals running `sleep`, per
// terminal, and the ring's own figures at its budget.
void BM_IdleTerminalMemory(benchmark::State& state) {
  constexpr int kTerminals = 50;
  for (auto _ : state) {
    Registry registry(1);
    const long before = resident_kib();
    for (int i = 0; i < kTerminals; ++i) {
      NewTerminal request;
      request.peer_id = "bench:c:" + std::to_string(i);
      request.program = terminal::program::Command{"sleep", {"100"}};
      request.columns = 80;
      request.rows = 24;
      if (!registry.create(std::move(request))) std::abort();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const long after = resident_kib();
    state.counters["KiB_per_idle_terminal"] = static_cast<double>(after - before) / kTerminals;
    registry.close_all();
  }
}

void BM_RingAtBudget(benchmark::State& state) {
  for (auto _ : state) {
    korvaled::terminals::ring::RecordRing ring(korvaled::terminals::ring::kDefaultBudget);
    terminal::event::Output chunk{host_wire::Bytes(4096, 'x')};
    for (int i = 0; i < 10000; ++i) ring.push(chunk);
    state.counters["ring_used_bytes"] = static_cast<double>(ring.used());
    state.counters["ring_budget_bytes"] = static_cast<double>(ring.budget());
    state.counters["ring_byte_capacity"] = static_cast<double>(ring.byte_capacity());
  }
}

}  // namespace

BENCHMARK(BM_BarePty)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TerminalPath)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_HostModelOnly)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_IdleTerminalMemory)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RingAtBudget)->Unit(benchmark::kMillisecond)->Iterations(1);

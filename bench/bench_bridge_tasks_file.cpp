// A layer's bridge over its Unix socket with its tasks kept on disk as the
// host service keeps them: every answer that confirms a change (a task
// sent, taken, finished) goes once that change is on disk.
//
// Durable ask: the whole ask of one agent to another (send, delivery,
// submit, the sender's wait returning), with the layer holding 10 or 1,000
// tasks already (collected results of earlier asks), median and 99th
// percentile of 2,000 asks. With 1,000 the layer stays there (each new
// collected result pushes out the oldest); with 10, each run of 50 asks
// starts afresh from the stored tasks, so it stays near its figure.
//
// Bare append: the disk's own figure in the same run, a 400-byte line
// (about a sent task's journal line) appended to a file in the same kind of
// folder and flushed with fdatasync, median and 99th percentile of 2,000;
// an ask waits for at least two of them. With reserved:1 the file keeps room
// ahead of its end, as the service's journal does.
//
// Burst: sixteen agents each send one task at the same moment; the figure
// is the time until the last is answered, with the tasks file rewritten
// whole in place at every change (the bridge held meanwhile) or kept by
// the service's own writer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "bridge_core/tasks/task_file.h"
#include "bridge_core/testing/layer.h"
#include "bridge_core/testing/line_client.h"
#include "bridge_net/server.h"
#include "bridge_wire/frame.h"
#include "korvaled/bridges/task_writer.h"
#include "platform/sys/append_file.h"
#include "platform/sys/atomic_file.h"
#include "test_support/test_support.h"

namespace {

namespace bw = bridge_wire;
namespace t = bridge_core_testing;
namespace tasks = bridge_core::tasks;
using bridge_net::server::SaveMode;
using Clock = std::chrono::steady_clock;
using Cmd = bw::WireCommand;

constexpr int kAsks = 2000;
constexpr int kAsksPerRun = 50;
constexpr std::uint64_t kSenders = 16;
const std::string kPrompt =
    "Add a regression test for the parser's handling of escaped quotes in keys, then fix the bug it finds.";

// `count` finished tasks of an earlier run, their results collected.
tasks::TaskStore stored(size_t count) {
  tasks::TaskStore store;
  for (size_t i = 0; i < count; ++i) {
    tasks::TaskRecord r;
    r.delivery.id = "task-before-" + std::to_string(i + 1);
    r.delivery.sender = "terminal-1";
    r.delivery.recipient = "terminal-2";
    r.delivery.prompt = kPrompt;
    r.delivery.state = bw::TaskState::Completed;
    r.result = bw::TaskResult{r.delivery.id, "terminal-1", "terminal-2", 1, bw::TaskState::Completed, "done"};
    r.result_read = true;
    r.session = "before";
    store.records.push_back(std::move(r));
  }
  return store;
}

// One layer served on a socket in a fresh folder, its tasks kept by the
// service's writer (loaded from the files as the service loads them), or
// written whole at every change.
struct DiskLayer {
  test_support::TempDir dir;
  std::shared_ptr<korvaled::bridges::TaskWriter> writer;
  std::shared_ptr<bridge_net::server::Shared> shared;
  std::unique_ptr<bridge_net::server::BridgeServer> server;

  DiskLayer(host_wire::bridge::Topology topology, const tasks::TaskStore& before, bool whole_file = false) {
    const auto file = dir / "w-bench.sock.tasks.json";
    if (!tasks::save_file(file, before)) std::abort();
    auto loaded = tasks::load_file(file, 0);
    if (!loaded) std::abort();
    loaded->store.resume("bench");
    writer = std::make_shared<korvaled::bridges::TaskWriter>(file, loaded->journal);
    if (!writer->start(loaded->store)) std::abort();
    bridge_core::Bridge bridge("w-bench.sock", std::move(topology), std::move(loaded->store));
    auto host = std::make_unique<t::FakeHost>();
    for (const auto& a : bridge.topology().agents) {
      bridge.set_token(a.node_id, t::token_for(a.node_id));
      host->set_running(a.node_id);
    }
    shared = bridge_net::server::Shared::with_limits(
        {std::move(bridge), std::move(host)},
        [w = writer, whole_file, file](const tasks::TaskStore& store, const tasks::Change& change,
                                       SaveMode mode) -> std::expected<void, std::string> {
          if (whole_file) {
            if (auto saved = tasks::save_file(file, store); !saved) return std::unexpected(saved.error().text());
            return {};
          }
          if (auto saved = w->save(store, change, mode); !saved) return std::unexpected(saved.error().text());
          return {};
        });
    auto started = bridge_net::server::start(dir / "run", "w-bench.sock", shared);
    if (!started) std::abort();
    server = std::move(*started);
  }
  ~DiskLayer() { server.reset(); }
};

void BM_DurableAsk(benchmark::State& state) {
  const size_t count = static_cast<size_t>(state.range(0));
  const auto topology = t::topology({t::agent(1, "Alice"), t::agent(2, "Bob")}, {t::peer_edge(1, 2)});
  const auto before = stored(count);
  for (auto _ : state) {
    std::vector<double> micros;
    micros.reserve(kAsks);
    const int per_run = count >= tasks::kRecordBound ? kAsks : kAsksPerRun;
    while (micros.size() < static_cast<size_t>(kAsks)) {
      DiskLayer layer(topology, before);
      auto alice = t::LineClient::unix_socket(layer.server->path().string());
      auto bob = t::LineClient::unix_socket(layer.server->path().string());
      if (!alice || !bob) std::abort();
      for (int i = 0; i < per_run; ++i) {
        const auto start = Clock::now();
        const auto sent =
            alice->exchange(t::request_of(1, Cmd::SendTask{"Bob", kPrompt, std::nullopt, std::nullopt, {}, {}}));
        if (!sent || !sent->response.get_if<bw::WireResponse::TaskSent>()) std::abort();
        const std::string id = sent->response.get_if<bw::WireResponse::TaskSent>()->task.id;
        alice->send_raw(bw::encode_line(t::request_of(1, Cmd::WaitResult{id, 600'000})));
        if (!bob->exchange(t::request_of(2, Cmd::SubmitResult{id, "done", false}))) std::abort();
        const auto result = alice->read_line();
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        if (!result || result->find("\"done\"") == std::string::npos) std::abort();
      }
    }
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
  }
}
BENCHMARK(BM_DurableAsk)->Arg(10)->Arg(1000)->ArgName("stored")->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_BareAppendSync(benchmark::State& state) {
  const std::string line = std::string(400, 'x') + "\n";
  const auto room = state.range(0) == 0 ? sys::Room::AsWritten : sys::Room::Reserved;
  for (auto _ : state) {
    test_support::TempDir dir;
    const auto path = dir / "bare.journal";
    if (!sys::write_private(path, "")) std::abort();
    auto file = sys::AppendFile::open(path, 0, room);
    if (!file) std::abort();
    std::vector<double> micros;
    micros.reserve(kAsks);
    for (int i = 0; i < kAsks; ++i) {
      const auto start = Clock::now();
      if (!file->append(line) || !file->sync()) std::abort();
      micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
  }
}
BENCHMARK(BM_BareAppendSync)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("reserved")
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void BM_BurstOfSends(benchmark::State& state) {
  const bool in_place = state.range(0) == 0;
  std::vector<host_wire::bridge::AgentPeer> agents;
  std::vector<host_wire::bridge::Edge> edges;
  agents.push_back(t::agent(100, "Worker"));
  for (std::uint64_t node = 1; node <= kSenders; ++node) {
    agents.push_back(t::agent(node, "Sender " + std::to_string(node)));
    edges.push_back(t::peer_edge(node, 100));
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto layer = std::make_unique<DiskLayer>(t::topology(agents, edges), tasks::TaskStore{}, in_place);
    std::vector<t::LineClient> clients;
    for (std::uint64_t node = 1; node <= kSenders; ++node) {
      auto c = t::LineClient::unix_socket(layer->server->path().string());
      if (!c) std::abort();
      clients.push_back(std::move(*c));
    }
    state.ResumeTiming();

    std::vector<std::thread> senders;
    for (std::uint64_t node = 1; node <= kSenders; ++node) {
      senders.emplace_back([&, node] {
        const auto sent = clients[node - 1].exchange(
            t::request_of(node, Cmd::SendTask{"Worker", "a task", std::nullopt, std::nullopt, {}, {}}));
        if (!sent || !sent->response.get_if<bw::WireResponse::TaskSent>()) std::abort();
      });
    }
    for (auto& s : senders) s.join();

    state.PauseTiming();
    layer.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BurstOfSends)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("journal")
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

// A burst of tasks into one layer's bridge over its Unix socket, with the
// tasks file written as the host service writes it: each send is answered
// only once a write holding it has ended. Sixteen agents each send one task
// at the same moment; the figure is the time until the last is answered,
// with the file written in place at every change (the bridge held while it
// is written) or by the service's background writer (answers wait for the
// write, sends share it).
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>
#include <vector>

#include "bridge_core/task_file.h"
#include "bridge_core_testing/layer.h"
#include "bridge_core_testing/line_client.h"
#include "bridge_net/server.h"
#include "korvaled/bridges/task_writer.h"
#include "test_support/test_support.h"

namespace {

namespace bw = bridge_wire;
namespace t = bridge_core_testing;
using Clock = std::chrono::steady_clock;
using Cmd = bw::WireCommand;

constexpr std::uint64_t kSenders = 16;

void BM_BurstOfSends(benchmark::State& state) {
  const bool background = state.range(0) != 0;
  for (auto _ : state) {
    state.PauseTiming();
    test_support::TempDir dir;
    std::vector<host_wire::bridge::AgentPeer> agents;
    std::vector<host_wire::bridge::Edge> edges;
    agents.push_back(t::agent(100, "Worker"));
    for (std::uint64_t node = 1; node <= kSenders; ++node) {
      agents.push_back(t::agent(node, "Sender " + std::to_string(node)));
      edges.push_back(t::peer_edge(node, 100));
    }
    bridge_core::tasks::TaskStore store;
    store.resume("bench");
    bridge_core::Bridge bridge("w-bench.sock", t::topology(agents, edges), std::move(store));
    auto host = std::make_unique<t::FakeHost>();
    for (std::uint64_t node = 1; node <= kSenders; ++node) bridge.set_token(node, t::token_for(node));
    const auto file = dir / "w-bench.sock.tasks.json";
    auto writer = std::make_shared<korvaled::bridges::TaskWriter>(file);
    bridge_net::server::Saver saver = [file](const bridge_core::tasks::TaskStore& tasks) {
      return bridge_core::tasks::save_file(file, tasks);
    };
    bridge_net::server::SaveWait wait;
    if (background) {
      saver = [writer](const bridge_core::tasks::TaskStore& tasks) { return writer->save(tasks); };
      wait = [writer] { return writer->flush(); };
    }
    auto shared = bridge_net::server::Shared::with_limits({std::move(bridge), std::move(host)}, saver, {}, wait);
    auto server = bridge_net::server::start(dir / "run", "w-bench.sock", shared);
    if (!server) std::abort();
    std::vector<t::LineClient> clients;
    for (std::uint64_t node = 1; node <= kSenders; ++node) {
      auto c = t::LineClient::unix_socket((*server)->path().string());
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
    server->reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BurstOfSends)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("background")
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

// One agent asking another through a layer's bridge, against a fake host.
// Local: send_task until the task is typed into the recipient's terminal,
// straight through Bridge::handle. Socket: the whole ask over the real Unix
// socket, send, delivery, the recipient's submit and the sender's wait
// returning, with the tasks saved in memory or written to a file at every
// change. Each reports the median and 99th percentile of 2,000 asks.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "bridge_core/tasks/task_file.h"
#include "bridge_core/testing/layer.h"
#include "bridge_core/testing/line_client.h"
#include "bridge_net/server.h"
#include "bridge_wire/frame.h"
#include "test_support/test_support.h"

namespace {

namespace bw = bridge_wire;
namespace t = bridge_core_testing;
using Clock = std::chrono::steady_clock;
using Cmd = bw::WireCommand;

constexpr int kAsks = 2000;
const std::string kPrompt =
    "Add a regression test for the parser's handling of escaped quotes in keys, then fix the bug it finds.";

host_wire::bridge::Topology pair() {
  return t::topology({t::agent(1, "Alice"), t::agent(2, "Bob")}, {t::peer_edge(1, 2)});
}

void report(benchmark::State& state, std::vector<double>& micros) {
  std::sort(micros.begin(), micros.end());
  state.counters["median_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
}

void BM_LocalSendToDelivery(benchmark::State& state) {
  for (auto _ : state) {
    t::Layer layer(pair());
    std::vector<double> micros;
    micros.reserve(kAsks);
    layer.check_changes = false;
    for (int i = 0; i < kAsks; ++i) {
      const auto request = layer.request(1, Cmd::SendTask{"Bob", kPrompt, std::nullopt, std::nullopt, {}, {}});
      const auto start = Clock::now();
      const auto out = layer.bridge.handle(layer.host, request);
      micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
      const auto* sent = bridge_core::reply_of(out)->get_if<bw::WireResponse::TaskSent>();
      if (!sent || sent->task.state != bw::TaskState::Delivered) std::abort();
      // Finished and collected off the clock, as a working canvas does.
      layer.bridge.handle(layer.host, layer.request(2, Cmd::SubmitResult{sent->task.id, "done", false}));
      layer.bridge.handle(layer.host, layer.request(1, Cmd::WaitResult{sent->task.id, 0}));
      // Back at its ready prompt, as a program is once its turn ended: the
      // next task is typed in, not held.
      layer.at_prompt(2);
      if (i % 100 == 99) layer.host.clear_records();
    }
    report(state, micros);
  }
}
BENCHMARK(BM_LocalSendToDelivery)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_SocketAskRoundTrip(benchmark::State& state) {
  const bool to_file = state.range(0) != 0;
  for (auto _ : state) {
    test_support::TempDir dir;
    bridge_core::tasks::TaskStore store;
    store.resume("bench");
    bridge_core::Bridge bridge("w-bench.sock", pair(), std::move(store));
    auto host = std::make_unique<t::FakeHost>();
    t::FakeHost* fake = host.get();
    for (uint64_t node : {1, 2}) {
      bridge.set_token(node, t::token_for(node));
      fake->set_running(node);
    }
    const auto file = dir / "w-bench.sock.tasks.json";
    auto shared = bridge_net::server::Shared::with_limits(
        {std::move(bridge), std::move(host)},
        [to_file, file](const bridge_core::tasks::TaskStore& tasks, const bridge_core::tasks::Change&,
                        bridge_net::server::SaveMode) -> std::expected<void, std::string> {
          if (!to_file) return {};
          auto saved = bridge_core::tasks::save_file(file, tasks);
          if (!saved) return std::unexpected(saved.error().text());
          return {};
        });
    auto server = bridge_net::server::start(dir / "run", "w-bench.sock", shared);
    if (!server) std::abort();
    auto alice = t::LineClient::unix_socket((*server)->path().string());
    auto bob = t::LineClient::unix_socket((*server)->path().string());
    if (!alice || !bob) std::abort();

    std::vector<double> micros;
    micros.reserve(kAsks);
    for (int i = 0; i < kAsks; ++i) {
      const auto start = Clock::now();
      const auto sent =
          alice->exchange(t::request_of(1, Cmd::SendTask{"Bob", kPrompt, std::nullopt, std::nullopt, {}, {}}));
      if (!sent) std::abort();
      const std::string id = sent->response.get_if<bw::WireResponse::TaskSent>()->task.id;
      alice->send_raw(bw::encode_line(t::request_of(1, Cmd::WaitResult{id, 600'000})));
      if (!bob->exchange(t::request_of(2, Cmd::SubmitResult{id, "done", false}))) std::abort();
      const auto result = alice->read_line();
      micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
      if (!result || result->find("\"done\"") == std::string::npos) std::abort();
      if (i % 100 == 99) fake->clear_records();
    }
    report(state, micros);
    server->reset();
  }
}
BENCHMARK(BM_SocketAskRoundTrip)->Arg(0)->Arg(1)->ArgName("tasks_file")->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

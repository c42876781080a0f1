// What an open running-agents list costs each render: the census's rows
// built from the hub's listing and its document findings, sorted, given
// their texts and made into the list's elements. 200 agents on 20
// canvases of this computer, all listed by a scripted host, half of them
// marked by this desktop. Median and 99th percentile of 500 renders.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include <fmt/format.h>

#include "korvale-desktop/crew/census/counter.h"
#include "korvale-desktop/canvas/running_agents/list.h"
#include "korvale-desktop/testing/census_fixtures.h"
#include "korvale-desktop/testing/hub_fixtures.h"
#include "platform/sys/time.h"

namespace {

using namespace korvale_desktop;
namespace terminal = host_wire::terminal;

constexpr int kCanvases = 20;
constexpr int kPerCanvas = 10;

void BM_RunningAgentsRender(benchmark::State& state) {
  auto canvases = std::make_shared<testing::CanvasMap>();
  auto terminals = std::make_shared<std::vector<terminal::TerminalInfo>>();
  std::uint64_t id = 0;
  for (int c = 0; c < kCanvases; ++c) {
    const std::string canvas = fmt::format("ws-{}:canvas-{}", c % 4, c);
    canvases->names[canvas] = fmt::format("Canvas {}", kCanvases - c);
    auto& document = canvases->documents[canvas];
    for (int n = 1; n <= kPerCanvas; ++n) {
      model::StoredNode node;
      node.id = model::NodeId{static_cast<std::uint64_t>(n)};
      node.kind = model::NodeKind::Terminal;
      node.title = fmt::format("Agent {}", n);
      node.agent_preset = n % 2 ? model::node::AgentPreset{model::node::preset::Codex{}}
                                : model::node::AgentPreset{model::node::preset::ClaudeCode{}};
      document.nodes.push_back(std::move(node));
      terminals->push_back({++id, fmt::format("{}:{}", canvas, n), terminal::status::Running{}, 120, 40, 0,
                            n % 2 ? "codex" : "claude_code", "desk-test"});
    }
  }
  testing::ScriptedHost host({"terminal_agents"});
  testing::lists(host, terminals);
  testing::HubOnHost rig;
  rig.connect(host);
  crew::census::AgentCounter census;
  census.add("local", "this computer", rig.hub());
  census.set_canvases(canvases);
  for (size_t i = 0; i < terminals->size(); i += 2) {
    rig.hub().mark_agent((*terminals)[i].peer_id, *(*terminals)[i].agent);
  }
  census.refresh();  // lists the host and finds every title

  const auto palette = ui_tokens::Palette::dark();
  const gui::FocusHandle focus;
  size_t rows = 0;
  for (auto _ : state) {
    std::vector<double> micros;
    micros.reserve(500);
    for (int i = 0; i < 500; ++i) {
      const auto start = std::chrono::steady_clock::now();
      auto listed = canvas::running_agents::list_agents(census.entries(), sys::now_ms(), {});
      auto element = canvas::running_agents::running_agents_view(listed, palette, focus, {});
      micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
      rows = listed.size();
      benchmark::DoNotOptimize(element);
    }
    std::ranges::sort(micros);
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_RunningAgentsRender)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

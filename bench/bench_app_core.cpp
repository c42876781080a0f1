// The canvas core on a large canvas: 500 nodes and 1,000 connections. A
// move of 100 selected nodes through the command dispatch with undo
// recording (what a drag ends in), and a hit test at one pointer position
// (what every pointer event asks).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app_core/canvas/canvas_hit.h"
#include "app_core/canvas/core.h"
#include "app_core/canvas/session.h"

namespace {

using model::NodeId;
using model::NodeKind;

// 25 columns of 20 rows, on the grid; every fifth node a note, the rest
// terminals; 1,000 wires from each terminal to two others further on.
model::WorkspaceDocument large_canvas() {
  model::WorkspaceDocument doc = model::WorkspaceDocument::make({"w1", "Large", "/home/me/large"});
  for (uint64_t id = 1; id <= 500; ++id) {
    model::StoredNode n;
    n.id = NodeId{id};
    n.kind = id % 5 == 0 ? NodeKind::MarkdownNote : NodeKind::Terminal;
    n.title = "Node " + std::to_string(id);
    n.x = static_cast<float>((id - 1) % 25) * 600;
    n.y = static_cast<float>((id - 1) / 25) * 552;
    n.width = 480;
    n.height = 432;
    n.z_index = static_cast<int64_t>(id);
    doc.nodes.push_back(std::move(n));
  }
  uint64_t wire = 1;
  for (uint64_t id = 1; id <= 500 && wire <= 1000; ++id) {
    for (uint64_t step : {1, 26}) {
      const uint64_t target = (id + step - 1) % 500 + 1;
      doc.connections.push_back({wire++, NodeId{id}, NodeId{target}, model::ConnectionKind::Peer});
    }
  }
  return doc;
}

std::vector<NodeId> hundred_ids() {
  std::vector<NodeId> ids;
  for (uint64_t id = 201; id <= 300; ++id) ids.push_back(NodeId{id});
  return ids;
}

void BM_MoveHundredNodesWithUndo(benchmark::State& state) {
  app_core::Core core(large_canvas());
  const std::vector<NodeId> ids = hundred_ids();
  float dx = 24;
  for (auto _ : state) {
    auto result = core.dispatch(app_core::command::MoveNodes{ids, dx, 0});
    benchmark::DoNotOptimize(result);
    core.take_events();
    dx = -dx;
  }
}
BENCHMARK(BM_MoveHundredNodesWithUndo)->Unit(benchmark::kMicrosecond);

// The same through the open canvas's session, which also encodes the whole
// document for the writer after every change (here without a writer).
void BM_SessionMoveHundredNodes(benchmark::State& state) {
  app_core::WorkspaceSession session(large_canvas(), "/nonexistent/large.json", nullptr);
  const std::vector<NodeId> ids = hundred_ids();
  float dx = 24;
  for (auto _ : state) {
    auto dispatched = session.dispatch(app_core::command::MoveNodes{ids, dx, 0});
    benchmark::DoNotOptimize(dispatched);
    benchmark::DoNotOptimize(model::workspace::file_bytes(session.core.document()));
    dx = -dx;
  }
}
BENCHMARK(BM_SessionMoveHundredNodes)->Unit(benchmark::kMicrosecond);

// Range 0: a point on a node's body (found among the nodes); 1: a point on
// empty canvas between the nodes, where every wire is measured too.
void BM_HitTestAtAPoint(benchmark::State& state) {
  const model::WorkspaceDocument doc = large_canvas();
  app_core::canvas::Camera camera;
  camera.zoom = 0.5f;
  const bool on_node = state.range(0) == 0;
  // Node 263 sits at (7200, 5520); at zoom 0.5 its middle is at (3720, 2868),
  // and (3870, 3006) lies in the gap right of and below it.
  const float x = on_node ? 3720 : 3870;
  const float y = on_node ? 2868 : 3006;
  for (auto _ : state) {
    auto hit = app_core::canvas::hit::hit_test(doc, camera, std::nullopt, x, y);
    benchmark::DoNotOptimize(hit);
  }
}
BENCHMARK(BM_HitTestAtAPoint)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

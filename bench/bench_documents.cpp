// Loading and saving a large canvas: 500 nodes of every kind and 1,000
// connections, through the same paths the desktop uses (the versioned load
// from disk, the file form handed to the document writer, an atomic write).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "model/workspace_document.h"
#include "platform/sys/atomic_file.h"
#include "test_support/test_support.h"

namespace {

using model::NodeId;
using model::NodeKind;
using model::StoredNode;

// Makes one repeatable canvas and times its encoding, its write to disk, its load from disk and
// its decoding from memory. Node contents follow from the id alone, so every benchmark works on
// the same document. The two encoding benchmarks build it once before their loops; the two loading
// ones first turn it into file text, so that encoding is not part of their time. Nodes stand in 25
// columns, and the id modulo 5 picks the kind: ids 1 to 500 give 200 terminals and 100 each of
// notes, strokes and portals.
StoredNode make_node(uint64_t id) {
  StoredNode n;
  n.id = NodeId{id};
  n.x = static_cast<float>(id % 25) * 410.5f;
  n.y = static_cast<float>(id / 25) * 290.25f;
  n.width = 380;
  n.height = 260;
  n.z_index = static_cast<int64_t>(id);
  switch (id % 5) {
    case 0:
    case 1:
      n.kind = NodeKind::Terminal;
      n.title = "Agent " + std::to_string(id);
      n.agent_preset = model::node::preset::ClaudeCode{};
      n.agent_role = "reviewer";
      n.agent_session = model::node::AgentSession{"0b4c8c9e-6a51-4d7e-9b0f-5c1d2e3f4a5b",
                                                  std::nullopt,
                                                  model::node::IdSource::Assigned,
                                                  std::nullopt,
                                                  true,
                                                  false};
      n.prompt_draft = model::node::PromptDraft{"Please review the change in src/store and run the tests.", {}};
      break;
    case 2:
      n.kind = NodeKind::MarkdownNote;
      n.title = "Notes " + std::to_string(id);
      n.note_path = "notes/" + std::to_string(id) + ".md";
      n.note_style.text_size = model::node::NoteTextSize::Medium;
      break;
    case 3:
      n.kind = NodeKind::Stroke;
      n.title = "";
      for (int k = 0; k < 16; ++k) n.stroke_points.push_back({k * 3.25f, k * -1.5f});
      break;
    default:
      n.kind = NodeKind::Portal;
      n.title = "Docs";
      n.portal_url = "https://example.invalid/docs/" + std::to_string(id);
      n.portal_viewport = model::node::PortalViewport{1280, 800};
      break;
  }
  return n;
}

// Node ids start at 1, and the connections and the group refer to nodes by those ids, so a change
// to the node count must also change the modulus below.
model::WorkspaceDocument large_canvas() {
  auto doc = model::WorkspaceDocument::make({"0b4c8c9e-6a51-4d7e-9b0f-5c1d2e3f4a5b", "Web", "/home/me/web"});
  for (uint64_t id = 1; id <= 500; ++id) doc.nodes.push_back(make_node(id));
  for (uint64_t k = 0; k < 1000; ++k) {
    // The added 1 maps remainders 0 to 499 onto ids 1 to 500: k = 0 joins 1 to 6, k = 1 joins 8 to
    // 19. Because 7 and 13 share no factor with 500, each node is a source twice and a target
    // twice. No node is joined to itself, and the pairs repeat after 500 steps under new
    // connection ids.
    const uint64_t source = 1 + (k * 7) % 500;
    const uint64_t target = 1 + (k * 13 + 5) % 500;
    doc.connections.push_back({k + 1, NodeId{source}, NodeId{target}, model::ConnectionKind::Peer});
  }
  doc.groups.push_back({1, "Team", {NodeId{1}, NodeId{2}, NodeId{6}}});
  return doc;
}

void BM_CanvasSave_Encode(benchmark::State& state) {
  const model::WorkspaceDocument doc = large_canvas();
  size_t bytes = 0;
  for (auto _ : state) {
    std::string text = model::workspace::file_bytes(doc);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["file_bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_CanvasSave_Encode)->Unit(benchmark::kMillisecond);

// Encode and write_atomic, as the document writer does (fsync included).
void BM_CanvasSave_ToDisk(benchmark::State& state) {
  const model::WorkspaceDocument doc = large_canvas();
  test_support::TempDir dir;
  const auto path = dir / "canvas.json";
  for (auto _ : state) {
    // Encoding is inside the timed loop too, so subtract the encode benchmark's time to estimate
    // the cost of the write. After the first pass, each write replaces an existing file.
    if (!sys::write_atomic(path, model::workspace::file_bytes(doc))) state.SkipWithError("write failed");
  }
}
BENCHMARK(BM_CanvasSave_ToDisk)->Unit(benchmark::kMillisecond);

// The versioned load of the saved file: read, parse, check, decode.
void BM_CanvasLoad_FromDisk(benchmark::State& state) {
  test_support::TempDir dir;
  const auto path = dir / "canvas.json";
  test_support::write_file(path, model::workspace::file_bytes(large_canvas()));
  for (auto _ : state) {
    auto loaded = model::workspace::load(path);
    // The result has two layers, so both are tested before the document is reached. The node count
    // then catches a load that succeeds but returns a different canvas.
    if (!loaded || !*loaded || (*loaded)->document.nodes.size() != 500) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(loaded);
  }
}
BENCHMARK(BM_CanvasLoad_FromDisk)->Unit(benchmark::kMillisecond);

// Decodes from a string already in memory, which leaves file access out; compare with the load
// from disk.
void BM_CanvasLoad_Decode(benchmark::State& state) {
  const std::string text = model::workspace::file_bytes(large_canvas());
  for (auto _ : state) {
    auto doc = model::workspace::from_text(text);
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CanvasLoad_Decode)->Unit(benchmark::kMillisecond);

}  // namespace

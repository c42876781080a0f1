// The 500-node canvas that the palette and minimap benchmarks share (100
// terminals big enough for 80 × 24 cells, 200 notes, 200 rectangles, in
// rows of 25, every node titled), and the median of a run's samples.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include <fmt/format.h>

#include "model/workspace_document.h"

namespace bench_canvas {

inline model::WorkspaceDocument five_hundred_nodes() {
  auto doc = model::WorkspaceDocument::make({"w1", "Bench", "/tmp"});
  for (uint64_t i = 0; i < 500; ++i) {
    model::StoredNode n;
    n.id = model::NodeId{i + 1};
    n.kind = i < 100 ? model::NodeKind::Terminal : i < 300 ? model::NodeKind::MarkdownNote : model::NodeKind::Rectangle;
    n.title = fmt::format("{} {}", n.kind == model::NodeKind::Terminal ? "Terminal" : "Note", i + 1);
    n.x = static_cast<float>(i % 25) * 520;
    n.y = static_cast<float>(i / 25) * 480;
    n.width = 480;
    n.height = 440;
    n.z_index = static_cast<int64_t>(i);
    doc.nodes.push_back(std::move(n));
  }
  return doc;
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace bench_canvas

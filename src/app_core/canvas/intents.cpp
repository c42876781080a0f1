/*
 * Finds free spots for new nodes and maps program names to terminal presets. Both placement
 * functions grow every node by the clearance and take the first candidate that touches none of
 * these obstacles. place_at tries the wanted spot, then spots lined up with nearby nodes, and
 * hands over to place_near when all are taken; place_near searches rings and ends with a spot
 * right of everything.
 */
#include "app_core/canvas/intents.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "app_core/canvas/grid.h"

namespace app_core::intents {

namespace {

constexpr float kClearance = 24;
constexpr float kRingGap = 48;
constexpr int kRings = 8;
constexpr int kDirections = 12;

// Inclusive on all sides: rectangles that share only an edge or a corner overlap, so a free frame
// is more than 24 units from every node.
bool overlaps(const Rect& candidate, const Rect& obstacle) {
  return candidate.x + candidate.width >= obstacle.x && candidate.y + candidate.height >= obstacle.y &&
         candidate.x <= obstacle.x + obstacle.width && candidate.y <= obstacle.y + obstacle.height;
}

std::vector<Rect> obstacles_of(const model::WorkspaceDocument& document) {
  std::vector<Rect> obstacles;
  for (const model::StoredNode& node : document.nodes) {
    obstacles.push_back(
        {node.x - kClearance, node.y - kClearance, node.width + 2 * kClearance, node.height + 2 * kClearance});
  }
  return obstacles;
}

bool free_of(const Rect& candidate, const std::vector<Rect>& obstacles) {
  return std::none_of(obstacles.begin(), obstacles.end(),
                      [&](const Rect& obstacle) { return overlaps(candidate, obstacle); });
}

// The grid lines just past a value, either way: touching counts as
// overlapping, so a frame beside an obstacle starts strictly after it.
float grid_after(float v) { return (std::floor(v / kGrid) + 1) * kGrid; }
// A value already on a line moves one line back: 120 gives 96, as grid_after gives 144.
float grid_before(float v) { return (std::ceil(v / kGrid) - 1) * kGrid; }

}  // namespace

Rect place_at(const model::WorkspaceDocument& document, Rect wanted) {
  const std::vector<Rect> obstacles = obstacles_of(document);
  // Only the corner is snapped; the size stays as the caller gave it.
  const Rect at{snap_to_grid(wanted.x), snap_to_grid(wanted.y), wanted.width, wanted.height};
  if (free_of(at, obstacles)) return at;
  // Only nodes within a few frames of the spot give edges to line up with.
  const float reach = 3 * std::max(wanted.width, wanted.height);
  // The wanted coordinates stay in both lists, so a candidate can move along one axis and keep the
  // other.
  std::vector<float> xs{at.x};
  std::vector<float> ys{at.y};
  for (const Rect& o : obstacles) {
    // This limits which edges are offered, not what is checked: free_of still tests each candidate
    // against all obstacles.
    if (o.x > at.x + at.width + reach || o.x + o.width < at.x - reach || o.y > at.y + at.height + reach ||
        o.y + o.height < at.y - reach) {
      continue;
    }
    // A node ending at 100 has its obstacle end at 124, so the next frame may start at 144.
    xs.push_back(grid_after(o.x + o.width));
    xs.push_back(grid_before(o.x - at.width));
    ys.push_back(grid_after(o.y + o.height));
    ys.push_back(grid_before(o.y - at.height));
  }
  std::vector<Rect> candidates;
  for (float x : xs) {
    // With n nodes in reach this makes (1 + 2n) squared candidates, which the reach keeps small on
    // a crowded canvas.
    for (float y : ys) candidates.push_back({x, y, at.width, at.height});
  }
  auto distance = [&](const Rect& r) { return (r.x - at.x) * (r.x - at.x) + (r.y - at.y) * (r.y - at.y); };
  // Squared distance is enough for ordering. The stable sort keeps equally distant candidates in
  // the order they were built, so the same document gives the same spot.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [&](const Rect& a, const Rect& b) { return distance(a) < distance(b); });
  for (const Rect& candidate : candidates) {
    if (free_of(candidate, obstacles)) return candidate;
  }
  return place_near(document, at, at.width, at.height);
}

Rect place_near(const model::WorkspaceDocument& document, Rect anchor, float width, float height) {
  const std::vector<Rect> obstacles = obstacles_of(document);
  const Point centre{anchor.x + anchor.width / 2, anchor.y + anchor.height / 2};
  // The ring step exceeds every side involved by 48: a 264 wide note beside a 320 wide anchor
  // moves its centre by 368, leaving 76 between them before snapping.
  const float step = std::max({anchor.width, anchor.height, width, height}) + kRingGap;
  for (int ring = 1; ring <= kRings; ++ring) {
    for (int i = 0; i < kDirections; ++i) {
      // Starts to the right and turns by 30 degrees; with y growing downwards that is clockwise on
      // screen.
      const double angle = i * 2 * std::numbers::pi / kDirections;
      const float cx = centre.x + static_cast<float>(ring * step * std::cos(angle)) - width / 2;
      const float cy = centre.y + static_cast<float>(ring * step * std::sin(angle)) - height / 2;
      const Rect candidate{snap_to_grid(cx), snap_to_grid(cy), width, height};
      if (free_of(candidate, obstacles)) return candidate;
    }
  }
  float right = anchor.x + anchor.width;
  for (const model::StoredNode& node : document.nodes) right = std::max(right, node.x + node.width);
  // Snapping shifts x by at most 12, so at least 36 of the 48 remain and the 24 of clearance still
  // holds.
  return {snap_to_grid(right + kRingGap), snap_to_grid(anchor.y), width, height};
}

PresetAnswer preset(std::string_view name) {
  namespace p = model::node::preset;
  using model::node::AgentPreset;
  if (name == "shell") return PlainShell{};
  if (name == "codex") return AgentPreset(p::Codex{});
  if (name == "claude_code") return AgentPreset(p::ClaudeCode{});
  if (name == "open_code") return AgentPreset(p::OpenCode{});
  if (name == "grok") return AgentPreset(p::Grok{});
  if (name == "antigravity") return AgentPreset(p::Antigravity{});
  if (name == "copilot_cli") return AgentPreset(p::CopilotCli{});
  if (name == "gemini_cli") return AgentPreset(p::GeminiCli{});
  return Unknown{};
}

}  // namespace app_core::intents

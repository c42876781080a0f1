#include "app_core/canvas/intents.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app_core/canvas/grid.h"

namespace app_core::intents {

namespace {

constexpr float kClearance = 24;
constexpr float kRingGap = 48;
constexpr int kRings = 8;
constexpr int kDirections = 12;

bool overlaps(const Rect& candidate, const Rect& obstacle) {
  return candidate.x + candidate.width >= obstacle.x && candidate.y + candidate.height >= obstacle.y &&
         candidate.x <= obstacle.x + obstacle.width && candidate.y <= obstacle.y + obstacle.height;
}

}  // namespace

Rect place_near(const model::WorkspaceDocument& document, Rect anchor, float width, float height) {
  std::vector<Rect> obstacles;
  for (const model::StoredNode& node : document.nodes) {
    obstacles.push_back(
        {node.x - kClearance, node.y - kClearance, node.width + 2 * kClearance, node.height + 2 * kClearance});
  }
  const Point centre{anchor.x + anchor.width / 2, anchor.y + anchor.height / 2};
  const float step = std::max({anchor.width, anchor.height, width, height}) + kRingGap;
  for (int ring = 1; ring <= kRings; ++ring) {
    for (int i = 0; i < kDirections; ++i) {
      const double angle = i * 2 * std::numbers::pi / kDirections;
      const float cx = centre.x + static_cast<float>(ring * step * std::cos(angle)) - width / 2;
      const float cy = centre.y + static_cast<float>(ring * step * std::sin(angle)) - height / 2;
      const Rect candidate{snap_to_grid(cx), snap_to_grid(cy), width, height};
      if (std::none_of(obstacles.begin(), obstacles.end(),
                       [&](const Rect& obstacle) { return overlaps(candidate, obstacle); })) {
        return candidate;
      }
    }
  }
  float right = anchor.x + anchor.width;
  for (const model::StoredNode& node : document.nodes) right = std::max(right, node.x + node.width);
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

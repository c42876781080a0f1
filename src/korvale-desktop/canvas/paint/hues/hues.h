// The colours that give nodes their identity: each agent program has one,
// each class of node (agent, shell, note, portal, files) a hue, every
// colour in a variant for dark and one for light backgrounds. The variant
// follows the relative luminance of the background the colour is drawn on
// (callers pass the palette's canvas colour).
#pragma once

#include <cstdint>
#include <optional>

#include "model/agent.h"
#include "model/workspace_document.h"
#include "ui_kit/icon.h"
#include "ui_tokens/palette.h"

namespace korvale_desktop::canvas::hues {

// WCAG relative luminance of the colour's red, green and blue bytes; the
// alpha byte plays no part.
double luminance(ui_tokens::Color background);
// Light takes the light-background variants; exactly 0.5 counts as dark.
bool is_light(ui_tokens::Color background);

// The agent program's own colour; none for a shell and a custom program.
std::optional<uint32_t> agent_color(ui_tokens::Color background, const model::node::AgentPreset& preset);

enum class NodeClass : uint8_t { Agent, Shell, Note, Portal, Files };
// Drawings (rectangle, stroke, label, text block) have no class.
std::optional<NodeClass> class_of(const model::StoredNode& node);
uint32_t class_hue(ui_tokens::Color background, NodeClass c);

// A node's header edge, icon and icon colour; all none or 0 for drawings.
struct NodeLook {
  uint32_t hue = 0;
  uint32_t icon_color = 0;
  std::optional<ui_kit::icon::Icon> icon;
};
NodeLook look_of(ui_tokens::Color background, const model::StoredNode& node);

}  // namespace korvale_desktop::canvas::hues

/*
 * Picks a node's header hue, icon and icon colour from two fixed tables, taking the half of each
 * pair that suits the background's luminance. look_of first sorts the node into a class, takes
 * that class's hue and icon, and then lets a file node's chosen colour or an agent's own colour
 * replace what it applies to. The tables are indexed by variant position and by enum value, so
 * their order has to follow those types.
 */
#include "korvale-desktop/canvas/paint/hues/hues.h"

#include <cmath>
#include <variant>

namespace korvale_desktop::canvas::hues {

namespace {

namespace preset = model::node::preset;

// Colours are 0xRRGGBBAA. The members are named for the background they go on, so `light` holds
// the darker, stronger colour.
struct Pair {
  uint32_t dark;
  uint32_t light;
  uint32_t on(ui_tokens::Color background) const { return is_light(background) ? light : dark; }
};

// By the preset's place in AgentPreset; shell and custom have none.
constexpr std::optional<Pair> kAgentColors[] = {
    std::nullopt,                       // shell
    Pair{0x8C95FFFF, 0x4C55D6FF},      // codex
    Pair{0xE0876AFF, 0x87525AFF},      // claude_code
    Pair{0x48CFC2FF, 0x0D7D73FF},      // open_code
    Pair{0xE6E6EAFF, 0x2A2A30FF},      // grok
    Pair{0xA3D468FF, 0x4B7F1CFF},      // antigravity
    Pair{0xE07CF2FF, 0x9F2FB8FF},      // copilot_cli
    Pair{0x5EB0F2FF, 0x1B6FD1FF},      // gemini_cli
    std::nullopt,                       // custom
};
// Catches a preset added without its row here, but not two rows in the wrong order.
static_assert(std::size(kAgentColors) == std::variant_size_v<model::node::AgentPreset::variant>);

// In the order of NodeClass, whose value is the index; a class added or moved there needs the same
// change here.
constexpr Pair kClassHues[] = {
    {0xA593F0FF, 0x6D4FD6FF},  // agent
    {0x8FC6A0FF, 0x3F7A52FF},  // shell
    {0xE2A6C8FF, 0xA8457CFF},  // note
    {0x6CC6DCFF, 0x0E7490FF},  // portal
    {0xA9B4D0FF, 0x56618AFF},  // files
};

// A preset without a colour of its own doesn't count, which puts shell and custom programs in the
// Shell class.
bool runs_agent(const model::StoredNode& node) {
  return node.agent_preset && kAgentColors[node.agent_preset->index()].has_value();
}

}  // namespace

double luminance(ui_tokens::Color c) {
  // Turns an sRGB byte into linear light: a straight line near black, a power curve above. Byte
  // 187 is 0.733 and becomes about 0.497.
  auto channel = [](uint32_t byte) {
    const double v = static_cast<double>(byte) / 255.0;
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  // The weights add up to 1, so a grey's luminance equals the value of its one channel.
  return 0.2126 * channel((c >> 24) & 0xff) + 0.7152 * channel((c >> 16) & 0xff) + 0.0722 * channel((c >> 8) & 0xff);
}

bool is_light(ui_tokens::Color background) { return luminance(background) > 0.5; }

std::optional<uint32_t> agent_color(ui_tokens::Color background, const model::node::AgentPreset& preset) {
  const auto& pair = kAgentColors[preset.index()];
  if (!pair) return std::nullopt;
  return pair->on(background);
}

std::optional<NodeClass> class_of(const model::StoredNode& node) {
  switch (node.kind) {
    case model::NodeKind::Terminal:
      return runs_agent(node) ? NodeClass::Agent : NodeClass::Shell;
    case model::NodeKind::MarkdownNote:
      return NodeClass::Note;
    case model::NodeKind::Portal:
      return NodeClass::Portal;
    case model::NodeKind::FileTree:
    case model::NodeKind::ProjectFile:
      return NodeClass::Files;
    case model::NodeKind::Rectangle:
    case model::NodeKind::Stroke:
    case model::NodeKind::Label:
    case model::NodeKind::TextBlock:
      break;
  }
  return std::nullopt;
}

uint32_t class_hue(ui_tokens::Color background, NodeClass c) {
  return kClassHues[static_cast<size_t>(c)].on(background);
}

NodeLook look_of(ui_tokens::Color background, const model::StoredNode& node) {
  using ui_kit::icon::Icon;
  const auto c = class_of(node);
  if (!c) return {};
  NodeLook look;
  look.hue = class_hue(background, *c);
  look.icon_color = look.hue;
  switch (*c) {
    case NodeClass::Agent:
      look.icon = Icon::Agent;
      break;
    case NodeClass::Shell:
      look.icon = Icon::Terminal;
      break;
    case NodeClass::Note:
      look.icon = Icon::Note;
      break;
    case NodeClass::Portal:
      look.icon = Icon::Portal;
      break;
    case NodeClass::Files:
      look.icon = node.kind == model::NodeKind::FileTree ? Icon::FileTree : Icon::File;
      // The colour the user chose for it, on its header edge and icon.
      if (node.custom_color) {
        // Text that doesn't parse leaves both colours at the class hue.
        if (auto chosen = ui_tokens::parse_hex(*node.custom_color)) look.hue = look.icon_color = *chosen;
      }
      break;
  }
  // An agent shows its own colour on its icon, the common agent hue on its
  // header edge.
  if (node.kind == model::NodeKind::Terminal && node.agent_preset) {
    // Only the icon changes; a preset without a colour leaves it at the class hue.
    if (auto own = agent_color(background, *node.agent_preset)) look.icon_color = *own;
  }
  return look;
}

}  // namespace korvale_desktop::canvas::hues

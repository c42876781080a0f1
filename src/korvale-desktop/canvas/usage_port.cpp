// What the usage overlay shows of this canvas: the chip's summary and, while
// the panel is open, its parts in order (the notice that token reading is
// off, the token sections, the running agents, the caps and the footnote).
// Everything is read afresh on each render; the live usage record is held
// for the computation only, never while elements are built.
#include <fmt/format.h>

#include "korvale-desktop/canvas/usage_panel/reading.h"
#include "korvale-desktop/canvas/usage_panel/sections.h"
#include "korvale-desktop/canvas/view_port.h"
#include "korvale-desktop/canvas_paint/usage_overlay.h"
#include "korvale-desktop/running_agents/caps_editor.h"
#include "korvale-desktop/running_agents/list.h"
#include "platform/sys/time.h"

namespace korvale_desktop::canvas {
namespace {

using usage_panel::Reading;
using usage_panel::UsagePart;

// The canvas's terminal nodes as the token sections read them.
std::vector<usage_panel::SessionNode> session_nodes(const model::WorkspaceDocument& document) {
  std::vector<usage_panel::SessionNode> nodes;
  for (const auto& node : document.nodes) {
    if (node.kind != model::NodeKind::Terminal) continue;
    nodes.push_back(usage_panel::SessionNode{
        .id = node.id,
        .title = node.title,
        .agent = node.agent_preset,
        .session = node.agent_session ? node.agent_session->id : std::nullopt,
    });
  }
  return nodes;
}

}  // namespace

canvas_surface::UsageShown ViewPort::usage(const canvas_surface::UsageAsk& ask) {
  const auto& p = *palette_;
  const auto now = static_cast<int64_t>(std::min<uint64_t>(sys::now_ms(), INT64_MAX));
  usage::Usage& record = usage_.usage ? *usage_.usage : usage::USAGE;
  const Reading state = usage_panel::reading_of(record);

  // The census is asked once; the list and the off state's count share it.
  std::optional<std::vector<agent_count::Counted>> agents;
  if (state == Reading::Off || ask.open) agents = usage_.census.entries();

  uint64_t day_tokens = 0;
  usage_panel::Sections sections;
  if (state == Reading::Ready) {
    // Copied under the hub's own lock before the meter is taken.
    std::vector<host_wire::bridge::QueuedTask> queued;
    std::vector<usage_panel::SessionNode> nodes;
    if (ask.open) {
      queued = view_->home_hub().queued(view_->canvas_key());
      nodes = session_nodes(view_->document());
    }
    std::lock_guard lock(record.mutex);
    day_tokens = usage_panel::tokens_since(record.meter, now > usage_panel::kDayMs ? now - usage_panel::kDayMs : 0);
    if (ask.open) {
      sections = usage_panel::token_sections(
          {.now_ms = now, .meter = record.meter, .nodes = nodes, .queued = queued, .canvas = p.canvas});
    }
  }

  canvas_surface::UsageShown shown;
  shown.summary = usage_panel::chip_summary(state, agents ? agents->size() : 0, day_tokens);
  if (!ask.open) return shown;

  std::weak_ptr<ViewPort> weak = weak_from_this();
  for (const UsagePart part : usage_panel::parts_of(state)) {
    switch (part) {
      case UsagePart::NoUsageNotice:
        shown.parts.push_back(canvas_paint::usage_words("usage-notice", usage_panel::kNoUsageNotice, p.text_secondary));
        break;
      case UsagePart::TokenSections:
        for (size_t i = 0; i < sections.sections.size(); ++i) {
          shown.parts.push_back(canvas_paint::section_view(sections.sections[i], sections.colours, p, i));
        }
        break;
      case UsagePart::RunningAgents: {
        if (state != Reading::Reading) shown.running_child = shown.parts.size();
        // The rows of this canvas's agents carry the titles their nodes have now.
        auto title_now = [view = view_](std::string_view peer) -> std::optional<std::string> {
          const auto node = view->node_of_peer(peer);
          if (!node) return std::nullopt;
          const auto* stored = view->document().find_node(*node);
          return stored ? std::optional<std::string>(stored->title) : std::nullopt;
        };
        auto listed = std::make_shared<const std::vector<running_agents::ListedAgent>>(
            running_agents::list_agents(std::move(*agents), static_cast<uint64_t>(now), title_now));
        shown.parts.push_back(running_agents::running_agents_view(
            *listed, p, ask.running_focus, [weak, listed](size_t i, gui::Window&, gui::App&) {
              auto port = weak.lock();
              if (!port || i >= listed->size()) return;
              port->stop_listed((*listed)[i].record);
            }));
        break;
      }
      case UsagePart::ConcurrencyCaps:
        shown.parts.push_back(running_agents::caps_view(
            [this](std::string_view key) { return cap(key); }, caps_notice_, p,
            [weak](std::string_view key, std::optional<uint32_t> cap, gui::Window&, gui::App&) {
              if (auto port = weak.lock()) port->set_cap(key, cap);
            }));
        break;
      case UsagePart::Footnote:
        shown.parts.push_back(canvas_paint::usage_words("usage-footnote", usage_panel::kFootnote, p.text_faint));
        break;
    }
  }
  return shown;
}

}  // namespace korvale_desktop::canvas

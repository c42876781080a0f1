// Prompts typed into idle agents.
#include "korvale-desktop/canvas/agents/attention/prompts.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "host_wire/attention.h"
#include "term/paste.h"

namespace korvale_desktop::canvas::agents::attention {
namespace {

namespace wire = host_wire::attention;

}  // namespace

Prompts::Prompts(const nodes::AgentsDeps& deps, const nodes::TerminalNodes& nodes) : deps_(deps), nodes_(nodes) {}

void Prompts::queue(NodeId id, std::string text) { pending_[id] = std::move(text); }

void Prompts::deliver() {
  if (pending_.empty()) return;
  // Typed only into an idle agent, so that it does not land in the middle
  // of a turn.
  std::vector<std::pair<NodeId, wire::Source>> ready;
  for (const auto& [id, text] : pending_) {
    auto status = nodes_.attention(id);
    if (status && status->state == wire::State::Idle) ready.emplace_back(id, status->source);
  }
  for (const auto& [id, source] : ready) {
    auto hub = nodes_.hub_for(id);
    if (!hub) continue;
    const std::string text = std::move(pending_.at(id));
    pending_.erase(id);
    const std::string key = nodes_.peer_id(id);
    std::string bytes = term::paste::encode_paste(text, hub->modes(key).bracketed_paste);
    // A hook reports the agent truly waits at its prompt; otherwise Enter
    // is left to the user.
    if (source == wire::Source::Hook) {
      hub->send_input(key, std::move(bytes), true);
    } else {
      hub->send_input(key, std::move(bytes), false);
      const auto* node = nodes_.document().find_node(id);
      deps_.set_notice(
          fmt::format("The review brief is typed into {}; press Enter there to start", node ? node->title : ""));
    }
  }
  std::erase_if(pending_, [&](const auto& entry) { return !nodes_.document().find_node(entry.first); });
}

}  // namespace korvale_desktop::canvas::agents::attention

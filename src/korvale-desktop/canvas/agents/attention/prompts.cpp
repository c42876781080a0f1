// Prompts typed into agents at their ready prompt.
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

// Whether the agent takes a prompt now: at its ready prompt, steady, as its
// host reads it, by the rule the host's bridge types tasks by. An older
// host does not say: idle, as it reads it, stands in.
bool takes_a_prompt(const wire::Status& status) {
  return status.ready ? *status.ready : status.state == wire::State::Idle;
}

// Whether Enter goes with it: the host read its ready prompt, as its bridge
// submits a task there, or a hook says the agent truly waits at it;
// otherwise Enter is left to the user.
bool entered_at_once(const wire::Status& status) {
  return status.ready.value_or(false) || status.source == wire::Source::Hook;
}

}  // namespace

Prompts::Prompts(const nodes::AgentsDeps& deps, const nodes::TerminalNodes& nodes) : deps_(deps), nodes_(nodes) {}

void Prompts::queue(NodeId id, std::string text) { pending_[id] = std::move(text); }

void Prompts::deliver() {
  if (pending_.empty()) return;
  // Typed only at the agent's ready prompt: anywhere else it would land in
  // the middle of a turn, answer a question or fill a field the program
  // shows, or be lost while the program starts itself again.
  std::vector<std::pair<NodeId, bool>> ready;
  for (const auto& [id, text] : pending_) {
    auto status = nodes_.attention(id);
    if (status && takes_a_prompt(*status)) ready.emplace_back(id, entered_at_once(*status));
  }
  for (const auto& [id, enter] : ready) {
    auto hub = nodes_.hub_for(id);
    if (!hub) continue;
    const std::string text = std::move(pending_.at(id));
    pending_.erase(id);
    const std::string key = nodes_.peer_id(id);
    std::string bytes = term::paste::encode_paste(text, hub->modes(key).bracketed_paste);
    if (enter) {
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

// The terminals that wait for the user, and answering the first question
// with the agent's own keystroke.
#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "korvale-desktop/canvas/agents/agent_terminals.h"
#include "korvale-desktop/manifests/manifests.h"

namespace korvale_desktop::canvas {
namespace {

namespace attention = host_wire::attention;

// Bell leaves the switch for the final return, which also gives any value outside the enumerators
// a text.
std::string_view kind_text(WaitKind kind) {
  switch (kind) {
    case WaitKind::Approval:
      return "needs approval";
    case WaitKind::Input:
      return "needs input";
    case WaitKind::Failed:
      return "failed";
    case WaitKind::Bell:
      break;
  }
  return "bell rang";
}

std::string lowered(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char matters: std::tolower is undefined for negative values, which a
  // plain char can hold for bytes above 127.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The agent's own approval keystrokes, or "y" and "n" for a prompt that
// offers that choice itself.
std::optional<agents::manifest::Approval> keystrokes(const model::StoredNode& node, const attention::Status& status,
                                                    const manifests::Manifests& manifests) {
  // The manifest's keys win. A node without a preset, or whose manifest is absent or has no
  // approval keys, falls through to the reason's text.
  if (node.agent_preset) {
    const auto* manifest = manifests::find(manifests, node.agent_preset->key());
    if (manifest != nullptr && manifest->approval) return manifest->approval;
  }
  // A missing reason becomes empty text and matches neither marker. "Overwrite? [Y/n]" is lowered
  // to "overwrite? [y/n]" and gives "y\r" and "n\r", each with its own Enter.
  const std::string reason = lowered(status.reason.value_or(""));
  if (reason.find("(y/n)") != std::string::npos || reason.find("[y/n]") != std::string::npos) {
    return agents::manifest::Approval{"y\r", "n\r"};
  }
  return std::nullopt;
}

}  // namespace

// Gives at most one entry per terminal node, and the first matching branch decides its kind: a
// node that needs approval and also has a bell pending is listed as an approval. Nodes without a
// hub, or with nothing to wait for, are left out.
std::vector<Waiting> AgentTerminals::waiting() const {
  std::vector<Waiting> list;
  for (const auto& node : document().nodes) {
    if (node.kind != model::NodeKind::Terminal) continue;
    auto hub = hub_for(node.id);
    if (!hub) continue;
    const std::string key = peer_id(node.id);
    const auto status = hub->attention(key);
    Waiting entry{.title = node.title, .node = node.id, .since_ms = status ? status->since_ms : 0};
    const auto state = status ? std::optional(status->state) : std::nullopt;
    if (state == attention::State::NeedsApproval) {
      entry.kind = WaitKind::Approval;
      // Without known keys the entry is still listed, but approve and deny stay empty and answer()
      // refuses it.
      if (auto keys = keystrokes(node, *status, deps_.manifests)) {
        entry.approve = std::move(keys->approve);
        entry.deny = std::move(keys->deny);
      }
    } else if (state == attention::State::NeedsInput) {
      entry.kind = WaitKind::Input;
    } else if (state == attention::State::Failed) {
      entry.kind = WaitKind::Failed;
    } else if (hub->bell_pending(key)) {
      entry.kind = WaitKind::Bell;
    } else {
      continue;
    }
    entry.label = std::string(kind_text(entry.kind));
    if (status && status->reason && !status->reason->empty()) entry.label += fmt::format(": {}", *status->reason);
    list.push_back(std::move(entry));
  }
  // Sorted by kind in WaitKind's order, then by node id: approvals on nodes 7 and 3 come out as 3,
  // 7. answer_first depends on this order.
  std::ranges::sort(list, [](const Waiting& a, const Waiting& b) {
    return std::pair(a.kind, a.node.value) < std::pair(b.kind, b.node.value);
  });
  return list;
}

// True means the keys were handed to the hub, not that the agent has acted on them.
bool AgentTerminals::answer(const Waiting& entry, bool approve) {
  const auto& keys = approve ? entry.approve : entry.deny;
  if (!keys) return false;
  auto hub = hub_for(entry.node);
  if (!hub) return false;
  // The host's state of this moment decides: a prompt already answered, or
  // one replaced by a later question, gets nothing typed into it.
  const auto status = hub->attention(peer_id(entry.node));
  // since_ms identifies the question: an entry listed with 1000 is refused once a later question
  // stands at 5000, though the state is again NeedsApproval.
  if (!status || status->state != attention::State::NeedsApproval || status->since_ms != entry.since_ms) return false;
  hub->send_input(peer_id(entry.node), *keys, false);
  return true;
}

void AgentTerminals::answer_first(bool approve) {
  const auto list = waiting();
  // Testing approve is enough for a denial too, since waiting() fills both keys together.
  const auto first = std::ranges::find_if(list, [](const Waiting& w) { return w.approve.has_value(); });
  // If the first answerable question has changed meanwhile, the next one is not tried; the notice
  // is shown instead.
  if (first == list.end() || !answer(*first, approve)) {
    deps_.show_notice("No question here can be answered with a key");
    return;
  }
  deps_.show_notice(fmt::format("{} {}", approve ? "Approved" : "Denied", first->title));
}

}  // namespace korvale_desktop::canvas

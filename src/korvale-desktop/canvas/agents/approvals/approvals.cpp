// The terminals that wait for the user, and answering a question as its
// screen draws it: the option that approves or denies chosen and
// confirmed, only while the host still asks that very question.
#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "attention/answers.h"
#include "korvale-desktop/canvas/agents/approvals/approvals.h"

namespace korvale_desktop::canvas::agents::approvals {
namespace {

namespace attention = host_wire::attention;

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
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A question that offers "y" and "n" itself, whatever its screen draws.
bool letters_answer(const attention::Status& status) {
  const std::string reason = lowered(status.reason.value_or(""));
  return reason.find("(y/n)") != std::string::npos || reason.find("[y/n]") != std::string::npos;
}

// The keys that answer the question on this screen: the option that
// approves (or denies) picked, or "y" or "n" for a question that offers
// those letters itself; else why there are none.
std::expected<std::string, std::string> answer_keys(std::string_view screen, const attention::Status& status,
                                                    const term::Modes& modes, bool approve) {
  auto pick = ::attention::pick_answer(screen, approve);
  if (pick) return ::attention::answer_keys(*pick, modes.app_cursor);
  if (letters_answer(status)) return std::string(approve ? "y\r" : "n\r");
  return std::unexpected(pick.error().text());
}

}  // namespace

Approvals::Approvals(const nodes::AgentsDeps& deps, const nodes::TerminalNodes& nodes) : deps_(deps), nodes_(nodes) {}

std::optional<std::string> Approvals::screen_of(model::NodeId node) const {
  auto hub = nodes_.hub_for(node);
  if (!hub) return std::nullopt;
  auto view = hub->view(nodes_.peer_id(node));
  if (!view) return std::nullopt;
  return (*view)->lock()->model.screen_text();
}

bool Approvals::answerable(model::NodeId node, const machines::terminal_hub::TerminalHub& hub,
                           const attention::Status& status) const {
  auto view = hub.view(nodes_.peer_id(node));
  if (!view) return false;
  auto v = (*view)->lock();
  // The same status: what was worked out for it stands, unless it could
  // not be answered and output came since.
  const auto seen = answerable_.find(node);
  if (seen != answerable_.end() && seen->second.status == status &&
      (seen->second.answerable || seen->second.screen_at == v->applied_through)) {
    return seen->second.answerable;
  }
  Answerable worked{.status = status, .screen_at = v->applied_through, .answerable = letters_answer(status)};
  if (!worked.answerable) {
    const auto answers = ::attention::pick_answers(v->model.screen_text());
    worked.answerable = answers.approve.has_value() && answers.deny.has_value();
  }
  answerable_.insert_or_assign(node, worked);
  return worked.answerable;
}

std::vector<Waiting> Approvals::waiting() const {
  std::vector<Waiting> list;
  for (const auto& node : nodes_.document().nodes) {
    if (node.kind != model::NodeKind::Terminal) continue;
    auto hub = nodes_.hub_for(node.id);
    if (!hub) continue;
    const std::string key = nodes_.peer_id(node.id);
    const auto status = hub->attention(key);
    Waiting entry{.title = node.title, .node = node.id, .since_ms = status ? status->since_ms : 0};
    const auto state = status ? std::optional(status->state) : std::nullopt;
    if (state == attention::State::NeedsApproval) {
      entry.kind = WaitKind::Approval;
      entry.prompt = status->prompt;
      entry.answerable = answerable(node.id, *hub, *status);
    } else if (state == attention::State::NeedsInput) {
      entry.kind = WaitKind::Input;
      entry.prompt = status->prompt;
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
  // Nodes that wait no more are read afresh when they ask again.
  std::erase_if(answerable_, [&](const auto& seen) {
    return std::ranges::none_of(list, [&](const Waiting& w) { return w.node == seen.first; });
  });
  std::ranges::sort(list, [](const Waiting& a, const Waiting& b) {
    return std::pair(a.kind, a.node.value) < std::pair(b.kind, b.node.value);
  });
  return list;
}

std::expected<std::string, std::string> Approvals::answer(model::NodeId node, const std::optional<std::string>& prompt,
                                                          bool approve) {
  const model::StoredNode* found = nodes_.document().find_node(node);
  auto hub = found != nullptr ? nodes_.hub_for(node) : std::nullopt;
  if (!hub) return std::unexpected(std::string("That question was already answered"));
  const std::string key = nodes_.peer_id(node);
  // The host's state of this moment decides: a question answered, or one
  // replaced by a later question, gets nothing typed into it.
  const auto status = hub->attention(key);
  if (!prompt || !status || status->state != attention::State::NeedsApproval || status->prompt != prompt) {
    return std::unexpected(std::string("That question was already answered"));
  }
  const std::pair<std::string, std::string> question{key, *prompt};
  if (std::ranges::find(answered_, question) != answered_.end()) {
    return std::unexpected(std::string("That question was already answered"));
  }
  const auto screen = screen_of(node);
  auto keys = screen ? answer_keys(*screen, *status, hub->modes(key), approve)
                     : std::expected<std::string, std::string>(std::unexpect, "the screen is not at hand");
  if (!keys) return std::unexpected(fmt::format("{} can't be answered from here: {}", found->title, keys.error()));
  hub->send_input(key, std::move(*keys), false);
  constexpr std::size_t kAnsweredKept = 64;
  answered_.push_back(question);
  if (answered_.size() > kAnsweredKept) answered_.pop_front();
  return found->title;
}

void Approvals::answer_first(bool approve, std::optional<std::pair<model::NodeId, std::string>> shown) {
  if (!shown) {
    const auto list = waiting();
    const auto first = std::ranges::find_if(list, [](const Waiting& w) { return w.answerable && w.prompt; });
    if (first == list.end()) {
      deps_.show_notice("No question here can be answered with a key");
      return;
    }
    shown.emplace(first->node, *first->prompt);
  }
  auto answered = answer(shown->first, shown->second, approve);
  if (!answered) {
    deps_.show_notice(answered.error());
    return;
  }
  deps_.show_notice(fmt::format("{} {}", approve ? "Approved" : "Denied", *answered));
}

}  // namespace korvale_desktop::canvas::agents::approvals

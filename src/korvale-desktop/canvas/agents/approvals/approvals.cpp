// The terminals that wait for the user, and answering a question as its
// screen draws it: the option that approves or denies chosen and
// confirmed, only while the host still asks that very question.
#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "attention/answers.h"
#include "diag/logging.h"
#include "attention/question.h"
#include "attention/screen_rules.h"
#include "korvale-desktop/canvas/agents/approvals/answer_keys.h"
#include "korvale-desktop/canvas/agents/approvals/approvals.h"
#include "platform/text/utf8.h"

namespace korvale_desktop::canvas::agents::approvals {
namespace {

namespace attention = host_wire::attention;

std::string_view kind_text(WaitKind kind) {
  switch (kind) {
    case WaitKind::Approval:
      return "needs approval";
    case WaitKind::Input:
      return "needs input";
    case WaitKind::Limit:
      // What the user can do comes first: the row cuts a long notice.
      return "at a usage limit (another account, or wait)";
    case WaitKind::Retrying:
      return "retrying";
    case WaitKind::Failed:
      return "failed";
    case WaitKind::Bell:
      break;
  }
  return "bell rang";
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

bool Approvals::answerable(model::NodeId node, const machines::terminal_hub::Terminals& hub,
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

void Approvals::frame(Clock::time_point now) {
  // Every agent's screen, asking or not yet known to: a question stands
  // from the frame that first drew it, which comes before the host reads
  // it off its own screen. Another terminal's only while it asks.
  std::vector<NodeId> shown;
  for (const auto& node : nodes_.document().nodes) {
    if (node.kind != model::NodeKind::Terminal) continue;
    auto hub = nodes_.hub_for(node.id);
    if (!hub) continue;
    const std::string peer = nodes_.peer_id(node.id);
    if (!node.agent_preset) {
      const auto status = hub->attention(peer);
      if (!status || (status->state != attention::State::NeedsApproval && status->state != attention::State::NeedsInput))
        continue;
    }
    auto view = hub->view(peer);
    if (!view) continue;
    auto v = (*view)->lock();
    shown_.saw(node.id, v->applied_through, [&] { return ::attention::question_key(v->model.screen_text()); }, now);
    shown.push_back(node.id);
  }
  shown_.forget_unless([&](NodeId node) { return std::ranges::find(shown, node) != shown.end(); });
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
    if (status) remember_asked(key, *status);
    const auto state = status ? std::optional(status->state) : std::nullopt;
    // The program's words of a usage limit or a failing call, which the
    // row shows after what the user can do.
    std::optional<std::string_view> words;
    if (state == attention::State::NeedsApproval) {
      entry.kind = WaitKind::Approval;
      entry.prompt = status->prompt;
      entry.answerable = answerable(node.id, *hub, *status);
    } else if (status && (words = attention::reason_after(*status, attention::kUsageLimit))) {
      entry.kind = WaitKind::Limit;
      entry.prompt = status->prompt;
    } else if (state == attention::State::NeedsInput) {
      entry.kind = WaitKind::Input;
      entry.prompt = status->prompt;
    } else if (state == attention::State::Failed) {
      entry.kind = WaitKind::Failed;
    } else if (status && (words = attention::reason_after(*status, attention::kRetrying))) {
      entry.kind = WaitKind::Retrying;
    } else if (hub->bell_pending(key)) {
      entry.kind = WaitKind::Bell;
    } else {
      continue;
    }
    entry.label = std::string(kind_text(entry.kind));
    if (words) {
      entry.label += fmt::format(": {}", *words);
    } else if (status && status->reason && !status->reason->empty()) {
      entry.label += fmt::format(": {}", *status->reason);
    }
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

Answer Approvals::answer(model::NodeId node, const std::optional<std::string>& prompt, bool approve,
                         std::optional<Clock::time_point> pressed_at) {
  auto answered = decide(node, prompt, approve, pressed_at, pressed_at.value_or(Clock::now()));
  if (!answered && answered.error().why == Refusal::Why::Held) {
    held_.push_back({.node = node, .prompt = prompt.value_or(""), .approve = approve, .pressed_at = *pressed_at});
  }
  return answered;
}

Answer Approvals::decide(model::NodeId node, const std::optional<std::string>& prompt, bool approve,
                         std::optional<Clock::time_point> pressed_at, Clock::time_point now) {
  using Why = Refusal::Why;
  const model::StoredNode* found = nodes_.document().find_node(node);
  if (found == nullptr) return std::unexpected(Refusal{Why::NotOnCanvas, {}, {}});
  auto hub = nodes_.hub_for(node);
  if (!hub) return std::unexpected(Refusal{Why::NotOpenHere, found->title, {}});
  const std::string key = nodes_.peer_id(node);
  // The host's state of this moment decides: a question answered, or one
  // replaced by a later question, gets nothing typed into it.
  const auto status = hub->attention(key);
  const bool asked = prompt && status && status->state == attention::State::NeedsApproval && status->prompt == prompt;
  if (!asked || std::ranges::find(answered_, std::pair(key, prompt.value_or(""))) != answered_.end()) {
    return std::unexpected(not_asked(key, prompt.value_or(""), status, found->title));
  }
  const std::pair<std::string, std::string> question{key, *prompt};
  auto view = hub->view(key);
  const std::uint64_t screen_at = view ? (*view)->lock()->applied_through : 0;
  const auto screen = screen_of(node);
  // The screen of this moment must ask what the host read: a question the
  // program drew since, which the host has not read yet, is not the one
  // named. A press at the desk answers only a question that has stood in
  // its frames long enough to be read: one drawn just before the press was
  // never seen.
  const auto asks = screen ? ::attention::question_key(*screen) : std::nullopt;
  if (pressed_at) {
    switch (shown_.judge(node, asks, screen_at, *pressed_at, now)) {
      case Read::Stood:
        break;
      case Read::Drawing:
        return std::unexpected(Refusal{Why::Held, found->title, {}});
      case Read::Unread: {
        const auto stood = shown_.stood_for(node, *pressed_at);
        return std::unexpected(Refusal{
            Why::JustChanged, found->title,
            stood ? fmt::format("what its screen showed had stood {} ms before the press",
                                std::chrono::duration_cast<std::chrono::milliseconds>(*stood).count())
                  : std::string("its screen was being drawn")});
      }
    }
  }
  if (status->question && asks != status->question) {
    return std::unexpected(Refusal{Why::JustChanged, found->title, "its screen asks other than the host read"});
  }
  auto keys = screen ? answer_keys(*screen, *status, hub->modes(key), approve)
                     : std::expected<Keys, std::string>(std::unexpect, "the screen is not at hand");
  if (!keys) return std::unexpected(Refusal{Why::NoKeys, found->title, keys.error()});
  if (keys->step) {
    // The option that answers is not drawn: one step towards it, and the
    // rest once the screen shows where the cursor went (settle).
    const std::string on = marked_option(*screen);
    walks_.push_back(Walk{.node = node,
                          .prompt = *prompt,
                          .approve = approve,
                          .down = keys->bytes.ends_with('B'),
                          .steps = 1,
                          .seen = {on},
                          .screen_at = screen_at,
                          .sent = now});
  }
  hub->send_input(key, std::move(keys->bytes), false);
  remember_answered(question);
  return found->title;
}

std::string Approvals::device_reason(const Waiting& waiting) const {
  constexpr std::size_t kDeviceReasonChars = 600;
  if (waiting.kind != WaitKind::Approval && waiting.kind != WaitKind::Input) return waiting.label;
  auto hub = nodes_.hub_for(waiting.node);
  const auto screen = screen_of(waiting.node);
  if (!hub || !screen) return waiting.label;
  const auto status = hub->attention(nodes_.peer_id(waiting.node));
  const auto asked = ::attention::asked_question(*screen);
  if (!status || !asked || asked->words.empty() ||
      (status->question && ::attention::question_key(*asked) != *status->question)) {
    return waiting.label;
  }
  std::string said = fmt::format("{}: {}", kind_text(waiting.kind), fmt::join(asked->words, " \u00B7 "));
  for (std::size_t i = 0; i < asked->options.size(); ++i) {
    said += i == 0 ? " \u2014 " : " / ";
    if (asked->first_number > 0) said += fmt::format("{}. ", asked->first_number + static_cast<int>(i));
    said += asked->options[i];
  }
  if (text::char_count(said) <= kDeviceReasonChars) return said;
  return std::string(text::first_chars(said, kDeviceReasonChars - 1)) + "\u2026";
}

void Approvals::remember_asked(const std::string& peer, const attention::Status& status) const {
  constexpr std::size_t kAskedKept = 256;
  if (!status.prompt) return;
  const auto known =
      std::ranges::find_if(asked_, [&](const Asked& a) { return a.peer == peer && a.prompt == *status.prompt; });
  if (known != asked_.end()) {
    // The host reads what it asks once the screen draws it.
    if (status.question) known->question = status.question;
    return;
  }
  asked_.push_back({peer, *status.prompt, status.question, status.reason});
  if (asked_.size() > kAskedKept) asked_.pop_front();
}

void Approvals::remember_answered(std::pair<std::string, std::string> question) {
  constexpr std::size_t kAnsweredKept = 64;
  answered_.push_back(std::move(question));
  if (answered_.size() > kAnsweredKept) answered_.pop_front();
}

void Approvals::answer_first(bool approve, std::optional<std::pair<model::NodeId, std::string>> shown,
                             Clock::time_point pressed_at) {
  if (!shown) {
    const auto list = waiting();
    const auto first = std::ranges::find_if(list, [](const Waiting& w) { return w.answerable && w.prompt; });
    if (first == list.end()) {
      deps_.show_notice("No question here can be answered with a key");
      return;
    }
    shown.emplace(first->node, *first->prompt);
  }
  tell(approve, answer(shown->first, shown->second, approve, pressed_at));
}

void Approvals::tell(bool approve, const Answer& answered) {
  if (answered) {
    deps_.show_passing_notice(fmt::format("{} {}", approve ? "Approved" : "Denied", *answered));
    return;
  }
  if (answered.error().why == Refusal::Why::Held) return;  // said once it is judged
  diag::info("canvas", "answer not typed", {{"why", answered.error().words()}, {"detail", answered.error().detail}});
  deps_.show_notice(answered.error().words());
}

}  // namespace korvale_desktop::canvas::agents::approvals

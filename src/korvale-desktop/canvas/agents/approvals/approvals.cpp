// The terminals that wait for the user, and answering a question as the
// host read it: the option that approves or denies chosen and confirmed,
// only while the host still asks that very question and the desk's own
// frames have shown it standing.
#include <algorithm>

#include <fmt/format.h>

#include "attention/asked_record.h"
#include "attention/lines.h"
#include "attention/question.h"
#include "diag/logging.h"
#include "korvale-desktop/canvas/agents/approvals/answer_keys.h"
#include "korvale-desktop/canvas/agents/approvals/approvals.h"

namespace korvale_desktop::canvas::agents::approvals {
namespace {

namespace attention = host_wire::attention;

// A list row carries the question up to this long, and its options are its
// buttons; a device's card carries it longer, options and all.
constexpr std::size_t kLabelChars = 200;
constexpr std::size_t kDeviceChars = 600;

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

bool waits(const attention::Status& status) {
  return status.state == attention::State::NeedsApproval || status.state == attention::State::NeedsInput;
}

std::vector<std::string> rows_in(std::string_view screen) {
  std::vector<std::string> rows;
  for (const auto row : ::attention::lines(screen)) rows.emplace_back(row);
  return rows;
}

}  // namespace

Approvals::Approvals(const nodes::AgentsDeps& deps, const nodes::TerminalNodes& nodes) : deps_(deps), nodes_(nodes) {}

std::optional<std::vector<std::string>> Approvals::rows_of(model::NodeId node) const {
  auto hub = nodes_.hub_for(node);
  if (!hub) return std::nullopt;
  auto view = hub->view(nodes_.peer_id(node));
  if (!view) return std::nullopt;
  return rows_in((*view)->lock()->model.screen_text());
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
      if (!status || !waits(*status)) continue;
    }
    auto view = hub->view(peer);
    if (!view) continue;
    auto v = (*view)->lock();
    shown_.saw(node.id, v->applied_through, [&] { return rows_in(v->model.screen_text()); }, now);
    // A paint since, of output that came after that reading.
    if (v->painted) shown_.painted(node.id, v->painted->through, v->painted->rows, v->painted->at);
    shown.push_back(node.id);
  }
  shown_.forget_unless([&](NodeId node) { return std::ranges::find(shown, node) != shown.end(); });
}

std::string Approvals::device_reason(const Waiting& waiting) const {
  if (waiting.kind != WaitKind::Approval && waiting.kind != WaitKind::Input) return waiting.label;
  auto hub = nodes_.hub_for(waiting.node);
  if (!hub) return waiting.label;
  const auto status = hub->attention(nodes_.peer_id(waiting.node));
  if (!status) return waiting.label;
  return question_label(waiting.node, *status, kind_text(waiting.kind), kDeviceChars, true);
}

std::string Approvals::question_label(model::NodeId node, const attention::Status& status, std::string_view kind,
                                      std::size_t chars, bool with_options) const {
  std::string label(kind);
  if (!status.asked) {
    if (status.reason && !status.reason->empty()) label += fmt::format(": {}", *status.reason);
    return label;
  }
  // What moves in it (a clock, a counter) as the desk's screen shows it
  // now, where that screen shows the question the host read.
  const ::attention::Question asked = ::attention::of_record(*status.asked);
  std::vector<std::string> said = asked.said;
  // Nothing in it moves by itself: its words stand as the host read them.
  if (const auto rows = status.asked->live.empty() ? std::nullopt : rows_of(node)) {
    if (const auto offset = ShownQuestions::placed(*status.asked, *rows)) {
      std::size_t columns = 0;
      if (auto hub = nodes_.hub_for(node)) {
        if (auto view = hub->view(nodes_.peer_id(node))) columns = (*view)->lock()->model.columns();
      }
      said = ::attention::said_now(asked, *rows, *offset, columns);
    }
  }
  const std::string prefix = label + ": ";
  return prefix + ::attention::shown_text(asked, chars > prefix.size() ? chars - prefix.size() : 0, said, with_options);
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
      // What the host read says how it is answered; a question it told
      // without a record only by the letters it offers.
      entry.answerable = status->asked ? status->asked->approve.how != attention::AnswerHow::None &&
                                             status->asked->deny.how != attention::AnswerHow::None
                                       : letters_answer(*status);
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
    if (words) {
      entry.label = fmt::format("{}: {}", kind_text(entry.kind), *words);
    } else if (status && (entry.kind == WaitKind::Approval || entry.kind == WaitKind::Input)) {
      entry.label = question_label(node.id, *status, kind_text(entry.kind), kLabelChars, false);
    } else {
      entry.label = std::string(kind_text(entry.kind));
      if (status && status->reason && !status->reason->empty()) entry.label += fmt::format(": {}", *status->reason);
    }
    list.push_back(std::move(entry));
  }
  std::ranges::sort(list, [](const Waiting& a, const Waiting& b) {
    return std::pair(a.kind, a.node.value) < std::pair(b.kind, b.node.value);
  });
  return list;
}

Answer Approvals::answer(model::NodeId node, const std::optional<std::string>& prompt, bool approve,
                         std::optional<Clock::time_point> pressed_at) {
  auto answered = decide(node, prompt, approve, pressed_at, pressed_at.value_or(Clock::now()));
  if (!answered && answered.error().why == Refusal::Why::Held && pressed_at) {
    held_.push_back({.node = node, .prompt = prompt.value_or(""), .approve = approve, .pressed_at = *pressed_at});
  }
  return answered;
}

std::optional<std::string> Approvals::differs_from_shown(const std::vector<Shown>& shown,
                                                         const attention::Status& status) {
  for (const Shown& s : shown) {
    if (!status.asked || !s.asked) {
      if (s.asked || status.asked || s.reason != status.reason) return status.reason.value_or("");
      continue;
    }
    const attention::Asked& now = *status.asked;
    const attention::Asked& then = *s.asked;
    // The same question: its rows as shown then say what they say now,
    // what moves by itself now aside (learned, it may be, since then).
    bool same = then.rows.size() == now.rows.size();
    for (std::size_t i = 0; same && i < now.rows.size(); ++i) {
      attention::Asked masked_then = now;
      masked_then.rows[i].text = then.rows[i].text;
      same = ::attention::trim_end(::attention::masked_record_row(masked_then, i)) ==
             ::attention::trim_end(::attention::masked_record_row(now, i));
    }
    same = same || (then.words == now.words && then.options == now.options);
    if (!same) {
      std::string what = ::attention::what_differs(::attention::of_record(then), ::attention::of_record(now));
      return what.empty() ? std::string("its question") : what;
    }
  }
  return std::nullopt;
}

Answer Approvals::decide(model::NodeId node, const std::optional<std::string>& prompt, bool approve,
                         std::optional<Clock::time_point> pressed_at, Clock::time_point now,
                         const std::vector<Shown>* shown) {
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
  const std::vector<std::string> rows = rows_of(node).value_or(std::vector<std::string>{});
  const bool told_by_word =
      status->source == attention::Source::Hook || status->source == attention::Source::Notification;
  if (!status->asked && !letters_answer(*status) && told_by_word) {
    // Told by the agent's own word before its screen was read: judged once
    // the host has read what it draws, or given up.
    const bool waiting_for_it = !pressed_at || now < *pressed_at + kHoldForRecord;
    if (waiting_for_it) return std::unexpected(Refusal{Why::Held, found->title, "its screen is not read yet"});
  }
  if (status->asked) {
    // The desk's screen must show what the host read: a question the
    // program drew since, which the host has not read yet, is not the
    // one named. A press at the desk answers only a question that has
    // stood in its frames long enough to be read; a device's, only what
    // it was shown.
    if (pressed_at) {
      // What the canvas painted since the last frame read the screens.
      if (auto view = hub->view(key)) {
        auto v = (*view)->lock();
        if (v->painted) shown_.painted(node, v->painted->through, v->painted->rows, v->painted->at);
      }
      switch (shown_.judge(node, *status->asked, rows, *pressed_at, now)) {
        case Read::Stood:
          break;
        case Read::Drawing:
          return std::unexpected(Refusal{Why::Held, found->title, {}});
        case Read::Unread: {
          const auto stood = shown_.stood_for(node, *status->asked, *pressed_at);
          return std::unexpected(Refusal{
              Why::JustChanged, found->title,
              stood ? fmt::format("it had stood {} ms before the press",
                                  std::chrono::duration_cast<std::chrono::milliseconds>(*stood).count())
                    : shown_.why_unshown(node, *status->asked, *pressed_at)});
        }
      }
    } else if (!ShownQuestions::placed(*status->asked, rows)) {
      return std::unexpected(Refusal{Why::Held, found->title, "its screen shows other than the host read"});
    }
  }
  if (shown) {
    if (auto what = differs_from_shown(*shown, *status)) {
      // The host may yet learn that what changed moves by itself, or call
      // it another question: held until it says.
      return std::unexpected(Refusal{Why::Held, found->title, *what});
    }
  }
  auto keys = answer_keys(*status, hub->modes(key), approve);
  if (!keys) return std::unexpected(Refusal{Why::NoKeys, found->title, keys.error()});
  if (keys->step && status->asked) {
    // The option that answers is not drawn: one step towards it, and the
    // rest once the host has read where the cursor went (settle).
    walks_.push_back(Walk{.node = node,
                          .prompt = *prompt,
                          .approve = approve,
                          .down = keys->bytes.ends_with('B'),
                          .steps = 1,
                          .seen = {marked_option(*status->asked)},
                          .asked = *status->asked,
                          .sent = now});
  }
  hub->send_input(key, std::move(keys->bytes), false);
  remember_answered(question);
  return found->title;
}

void Approvals::remember_asked(const std::string& peer, const attention::Status& status) const {
  constexpr std::size_t kAskedKept = 256;
  if (!status.prompt) return;
  const auto known =
      std::ranges::find_if(asked_, [&](const Asked& a) { return a.peer == peer && a.prompt == *status.prompt; });
  if (known != asked_.end()) {
    // The host reads what it asks once the screen draws it; what it asked
    // first is what its id names (a change it keeps the id over for a
    // moment is the screen asking something else, or moving by itself).
    if (status.question && !known->question) known->question = status.question;
    if (status.asked && !known->asked) known->asked = status.asked;
    return;
  }
  asked_.push_back({peer, *status.prompt, status.question, status.reason, status.asked});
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
    // The first that can be answered; else the first approval, which says
    // why not (or waits for the host's reading of a question its agent
    // told of before drawing it).
    auto first = std::ranges::find_if(list, [](const Waiting& w) { return w.answerable && w.prompt; });
    if (first == list.end()) {
      first = std::ranges::find_if(list, [](const Waiting& w) { return w.kind == WaitKind::Approval && w.prompt; });
    }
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

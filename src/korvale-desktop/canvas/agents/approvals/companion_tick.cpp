// The canvas as the companion's source and its hands: the snapshot of who
// waits, what every agent does and what happened lately, and the devices'
// approvals, denials and prompts typed into the agents' terminals.
#include <algorithm>

#include <fmt/format.h>

#include "korvale-desktop/canvas/agents/approvals/approvals.h"
#include "korvale-desktop/canvas/agents/approvals/companion_prompt.h"
#include "model/queries.h"

namespace korvale_desktop::canvas::agents::approvals {
namespace {

constexpr auto kJournalEvery = std::chrono::seconds(30);
constexpr std::uint64_t kJournalSpanMs = 86'400'000;
constexpr size_t kRecentLines = 30;

std::string_view kind_word(WaitKind kind) {
  switch (kind) {
    case WaitKind::Approval:
      return "approval";
    // The phone knows these four: a usage limit waits on the user as a
    // question does, a failing call is a trouble as a failure is.
    case WaitKind::Input:
    case WaitKind::Limit:
      return "input";
    case WaitKind::Retrying:
    case WaitKind::Failed:
      return "error";
    case WaitKind::Bell:
      break;
  }
  return "bell";
}

// Why an answer naming no question was taken for none, and what to do.
std::string unsure_words(const std::string& title, const std::string& label, cloud::companion::Unsure unsure) {
  using cloud::companion::Unsure;
  std::string_view why;
  switch (unsure) {
    case Unsure::NotShown:
      why = "this device was not shown the question it asks now since it last answered it";
      break;
    case Unsure::Several:
      why = "it asked more than one since this device last answered it";
      break;
    case Unsure::Restarted:
      why = "the desktop started again since this device last answered it";
      break;
    case Unsure::TooSoon:
      why = "the question it asks now went out only as your answer came";
      break;
    case Unsure::MadeBefore:
      why = "your answer was made before the question it asks now went out";
      break;
  }
  return fmt::format(
      "Not answered: the desktop can't be sure which of {}'s questions you saw ({}). It now shows \"{}\"; answer again "
      "to answer that",
      title, why, label);
}

}  // namespace

void Approvals::companion_tick(Clock::time_point now, const std::shared_ptr<cloud::companion::Shared>& shared) {
  if (!shared) return;
  auto& mine = companion_;
  // 1. The recent lines, from an answer that came and a new ask when due.
  if (mine.asked) {
    sys::RecvStatus status = sys::RecvStatus::Ok;
    auto answer = mine.asked->wait_for(std::chrono::milliseconds(0), &status);
    if (answer || status != sys::RecvStatus::Timeout) {
      mine.asked.reset();
      if (answer && *answer) {
        std::vector<companion_wire::RecentLine> lines;
        for (auto& line : recent_lines(**answer)) {
          lines.push_back({std::move(line.title), std::move(line.canvas), std::move(line.text), line.at_ms});
        }
        std::ranges::stable_sort(lines, std::greater<>{}, &companion_wire::RecentLine::at_ms);
        if (lines.size() > kRecentLines) lines.resize(kRecentLines);
        mine.recent = std::move(lines);
      }
    }
  }
  if (!mine.asked && cloud::companion::any_online(*shared) && (!mine.fetched || now < *mine.fetched ||
                                                        now - *mine.fetched >= kJournalEvery)) {
    mine.fetched = now;
    const std::uint64_t wall = away::wall_ms();
    mine.asked = deps_.home.journal(wall > kJournalSpanMs ? wall - kJournalSpanMs : 0);
  }

  // 2. The snapshot, on every tick.
  cloud::companion::Snapshot snapshot;
  for (const Waiting& w : waiting()) {
    // The reason is the kind's phrase with the host's own words after it
    // ("needs approval: Allow edit?"): the device and its pushes show it.
    snapshot.needs_you.push_back({.item = nodes_.peer_id(w.node), .canvas = deps_.name, .agent = w.title,
                                  .kind = std::string(kind_word(w.kind)), .reason = w.label,
                                  .answerable = w.answerable, .since_ms = w.since_ms, .prompt = w.prompt});
  }
  for (const auto& node : nodes_.document().nodes) {
    if (node.kind != model::NodeKind::Terminal || node.draft) continue;
    const std::string peer = nodes_.peer_id(node.id);
    std::optional<host_wire::attention::Status> status;
    if (auto hub = nodes_.hub_for(node.id)) status = hub->attention(peer);
    snapshot.agents.push_back(
        {.id = peer, .canvas = deps_.name, .title = node.title,
         .status = std::string(model::queries::companion_state(status))});
  }
  snapshot.recent = mine.recent;

  // 3. What the devices asked.
  for (const auto& command : cloud::companion::tick(shared, snapshot)) {
    std::optional<std::string> reply;
    const auto* approve = command.message.get_if<companion_wire::Message::Approve>();
    const auto* deny = command.message.get_if<companion_wire::Message::Deny>();
    if (command.refused) {
      reply = *command.refused;
    } else if (approve != nullptr || deny != nullptr) {
      reply = companion_answer(command, approve != nullptr);
    } else if (const auto* prompt = command.message.get_if<companion_wire::Message::Prompt>()) {
      const auto node = std::ranges::find_if(nodes_.document().nodes, [&](const model::StoredNode& n) {
        return n.kind == model::NodeKind::Terminal && nodes_.peer_id(n.id) == prompt->agent;
      });
      if (!command.allow_prompts) {
        reply = "Prompts from this device are off (turn them on on the desktop)";
      } else if (node == nodes_.document().nodes.end()) {
        reply = "That agent is not on the open canvas";
      } else if (auto refused = prompt_refusal(prompt->text)) {
        reply = std::string(*refused);
      } else {
        if (auto hub = nodes_.hub_for(node->id)) hub->send_input(prompt->agent, prompt_keys(prompt->text), false);
        if (deps_.audit) deps_.audit(audit::Action::companion_prompted(prompt->agent));
        reply = fmt::format("Sent to {}", node->title);
      }
    }
    if (!reply) continue;
    deps_.show_notice(fmt::format("From your companion: {}", *reply));
    cloud::companion::notify(*shared, command.pairing, std::move(*reply));
    nodes_.redraw();
  }
}

std::string Approvals::companion_answer(const cloud::companion::Command& command, bool approve) {
  const auto* approving = command.message.get_if<companion_wire::Message::Approve>();
  const auto* denying = command.message.get_if<companion_wire::Message::Deny>();
  const std::string& item = approving != nullptr ? approving->item : denying->item;
  const bool named = (approving != nullptr ? approving->prompt : denying->prompt).has_value();
  // The question the phone was shown, by the id it names or else as the
  // states sent to its pairing tell: an answer held on the way, or one for
  // a question answered at the desk meanwhile, answers nothing.
  const auto& question = command.question;
  const auto answered_here = [&](const std::optional<std::string>& q) {
    return q && std::ranges::find(answered_, std::pair(item, *q)) != answered_.end();
  };
  const auto list = waiting();
  const auto entry = std::ranges::find_if(list, [&](const Waiting& w) { return nodes_.peer_id(w.node) == item; });
  if (entry == list.end()) {
    const auto node = std::ranges::find_if(nodes_.document().nodes, [&](const model::StoredNode& n) {
      return n.kind == model::NodeKind::Terminal && nodes_.peer_id(n.id) == item;
    });
    if (node == nodes_.document().nodes.end()) return "Not answered: nothing of that name waits on the open canvas";
    if (answered_here(question)) return "That question was already answered";
    if (!command.item_shown) return fmt::format("Not answered: {} isn't waiting for an answer", node->title);
    return fmt::format("Not answered: {} no longer waits for an answer", node->title);
  }
  if (!question) {
    if (answered_here(entry->prompt)) return "That question was already answered";
    return unsure_words(entry->title, entry->label, command.unsure.value_or(cloud::companion::Unsure::NotShown));
  }
  if (entry->prompt != question) {
    if (answered_here(question)) return "That question was already answered";
    if (!named) return "Not answered: the question changed before your answer came; look at the new one";
    if (command.question_given == false) return "Not answered: this desktop never showed that question";
    if (command.question_given == true) {
      return fmt::format("Not answered: {} no longer asks that question; look at the new one", entry->title);
    }
    return fmt::format("Not answered: {} doesn't ask that question now; look at the one it asks", entry->title);
  }
  if (entry->kind != WaitKind::Approval) return fmt::format("{} can't be answered from here", entry->title);
  auto answered = answer(entry->node, question, approve);
  if (!answered) return answered.error();
  if (deps_.audit) deps_.audit(audit::Action::companion_answered(item, approve));
  return fmt::format("{} {}", approve ? "Approved" : "Denied", entry->title);
}

std::vector<away::RecentLine> Approvals::recent_lines(
    std::span<const host_wire::attention::JournalEntry> entries) const {
  return away::recent_lines(nodes_.document().nodes, [this](NodeId id) { return nodes_.peer_id(id); }, deps_.name,
                            entries);
}

}  // namespace korvale_desktop::canvas::agents::approvals

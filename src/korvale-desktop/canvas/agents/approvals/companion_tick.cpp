// The canvas as the companion's source and its hands: the snapshot of who
// waits, what every agent does and what happened lately, and the devices'
// approvals, denials and prompts typed into the agents' terminals.
#include <algorithm>

#include <fmt/format.h>

#include "companion_wire/item.h"
#include "korvale-desktop/canvas/agents/approvals/answer_keys.h"
#include "korvale-desktop/canvas/agents/approvals/approvals.h"
#include "attention/asked_record.h"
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
  if (!mine.asked && cloud::companion::any_online(*shared) &&
      (!mine.fetched || now < *mine.fetched || now - *mine.fetched >= kJournalEvery)) {
    mine.fetched = now;
    const std::uint64_t wall = away::wall_ms();
    mine.asked = deps_.home_calls.journal(wall > kJournalSpanMs ? wall - kJournalSpanMs : 0);
  }

  // 2. The answers held while what their devices were shown and what is
  // asked differed, judged again; then the snapshot, on every tick.
  settle_device_answers(now, *shared);
  cloud::companion::Snapshot snapshot;
  for (const Waiting& w : waiting()) {
    // The reason is the kind's phrase with the question after it, from
    // the line that asks on ("needs approval: Do you want to proceed? ·
    // curl … — No / Yes"): the device and its pushes show it. The item
    // names the question, so an answer names it back: only an approval
    // the host gave an id can be answered from a device, and only while
    // it is what the device was shown under that item.
    const std::string item = companion_wire::item_of(nodes_.peer_id(w.node), w.prompt);
    if (w.prompt) {
      if (auto hub = nodes_.hub_for(w.node)) {
        if (const auto status = hub->attention(nodes_.peer_id(w.node))) remember_shown(item, *status);
      }
    }
    snapshot.needs_you.push_back({.item = item,
                                  .canvas = deps_.name,
                                  .agent = w.title,
                                  .kind = std::string(kind_word(w.kind)),
                                  .reason = device_reason(w),
                                  .answerable = w.answerable && w.prompt.has_value(),
                                  .since_ms = w.since_ms,
                                  .prompt = w.prompt});
  }
  for (const auto& node : nodes_.document().nodes) {
    if (node.kind != model::NodeKind::Terminal || node.draft) continue;
    const std::string peer = nodes_.peer_id(node.id);
    std::optional<host_wire::attention::Status> status;
    if (auto hub = nodes_.hub_for(node.id)) status = hub->attention(peer);
    snapshot.agents.push_back({.id = peer,
                               .canvas = deps_.name,
                               .title = node.title,
                               .status = std::string(model::queries::companion_state(status))});
  }
  snapshot.recent = mine.recent;

  // 3. What the devices asked, each kind carried out by its row.
  using companion_wire::Kind;
  struct ActRow {
    Kind kind;
    std::string (Approvals::*act)(const cloud::companion::Command&);
  };
  static constexpr ActRow kActs[] = {
      {.kind = Kind::Approve, .act = &Approvals::companion_approve},
      {.kind = Kind::Deny, .act = &Approvals::companion_deny},
      {.kind = Kind::Prompt, .act = &Approvals::companion_prompt},
  };
  // Every command a device may send has its act here.
  static_assert(std::ranges::all_of(companion_wire::kKindRows, [](const companion_wire::KindRow& row) {
    return row.use != companion_wire::Use::Command || std::ranges::count(kActs, row.kind, &ActRow::kind) == 1;
  }));
  for (const auto& command : cloud::companion::tick(shared, snapshot)) {
    std::string reply;
    if (!command.message) {
      reply = command.message.error().text;
    } else {
      using companion_wire::Message;
      const auto* approve = std::get_if<Message::Approve>(&command.message->value);
      const auto* deny = std::get_if<Message::Deny>(&command.message->value);
      if (approve != nullptr || deny != nullptr) {
        const std::string item = approve != nullptr ? companion_wire::named_item(approve->item, approve->prompt)
                                                    : companion_wire::named_item(deny->item, deny->prompt);
        auto answered = companion_answer(item, approve != nullptr);
        if (!answered) {
          // Told once it is judged.
          held_answers_.push_back({item, approve != nullptr, command.pairing, command.sender, now});
          continue;
        }
        reply = std::move(*answered);
      } else {
        const auto row = std::ranges::find(kActs, companion_wire::kind_of(*command.message), &ActRow::kind);
        if (row == std::end(kActs)) continue;  // the tick hands on nothing else
        reply = (this->*row->act)(command);
      }
    }
    deps_.show_notice(fmt::format("From your companion: {}", reply));
    cloud::companion::notify(*shared, command.pairing, std::move(reply), command.sender);
    nodes_.redraw();
  }
}

void Approvals::settle_device_answers(Clock::time_point now, cloud::companion::Shared& shared) {
  std::vector<HeldAnswer> holding;
  for (HeldAnswer& held : std::exchange(held_answers_, {})) {
    auto answered = companion_answer(held.item, held.approve);
    if (!answered && now - held.since < kHoldDeviceAnswer) {
      holding.push_back(std::move(held));
      continue;
    }
    if (!answered) answered = held_too_long(held.item);
    deps_.show_notice(fmt::format("From your companion: {}", *answered));
    cloud::companion::notify(shared, held.pairing, std::move(*answered), held.sender);
    nodes_.redraw();
  }
  held_answers_ = std::move(holding);
}

void Approvals::remember_shown(const std::string& item, const host_wire::attention::Status& status) {
  constexpr std::size_t kItemsKept = 64;
  constexpr std::size_t kShownKept = 16;
  Shown now{status.asked, status.asked ? std::nullopt : status.reason};
  auto& shown = shown_to_devices_[item];
  if (!shown.empty() && shown.back() == now) return;
  // Drawn as before but for what moves by itself: nothing new was shown.
  if (!shown.empty() && shown.back().asked && now.asked && ::attention::drawn_alike(*shown.back().asked, *now.asked)) {
    return;
  }
  shown.push_back(std::move(now));
  if (shown.size() > kShownKept) shown.erase(shown.begin());
  if (shown_to_devices_.size() > kItemsKept) {
    // The items no longer waiting go first.
    const auto list = waiting();
    std::erase_if(shown_to_devices_, [&](const auto& entry) {
      return std::ranges::none_of(list, [&](const Waiting& w) {
        return companion_wire::item_of(nodes_.peer_id(w.node), w.prompt) == entry.first;
      });
    });
  }
}

std::string Approvals::companion_approve(const cloud::companion::Command& command) {
  const auto& approve = std::get<companion_wire::Message::Approve>(command.message->value);
  return companion_answer(companion_wire::named_item(approve.item, approve.prompt), true)
      .value_or(held_too_long(approve.item));
}

std::string Approvals::companion_deny(const cloud::companion::Command& command) {
  const auto& deny = std::get<companion_wire::Message::Deny>(command.message->value);
  return companion_answer(companion_wire::named_item(deny.item, deny.prompt), false).value_or(held_too_long(deny.item));
}

const model::StoredNode* Approvals::prompted_terminal(std::string_view agent) const {
  const auto& nodes = nodes_.document().nodes;
  const auto node = std::ranges::find_if(nodes, [&](const model::StoredNode& n) {
    return n.kind == model::NodeKind::Terminal && companion_wire::of_terminal(agent, nodes_.peer_id(n.id));
  });
  return node == nodes.end() ? nullptr : &*node;
}

std::string Approvals::companion_prompt(const cloud::companion::Command& command) {
  const auto& prompt = std::get<companion_wire::Message::Prompt>(command.message->value);
  const model::StoredNode* node = prompted_terminal(prompt.agent);
  if (!command.allow_prompts) return "Prompts from this device are off (turn them on on the desktop)";
  if (node == nullptr) return "That agent is not on the open canvas";
  if (auto refused = prompt_refusal(prompt.text)) return std::string(*refused);
  const std::string peer = nodes_.peer_id(node->id);
  if (auto hub = nodes_.hub_for(node->id)) hub->send_input(peer, prompt_keys(prompt.text), false);
  if (deps_.audit) deps_.audit(audit::Action::companion_prompted(peer));
  return fmt::format("Sent to {}", node->title);
}

std::string Approvals::held_too_long(const std::string& item) {
  // What the device was shown under the item and what is asked still
  // differ: the host called it no other question, nor one that moves.
  const auto shown = shown_to_devices_.find(item);
  const auto node = std::ranges::find_if(nodes_.document().nodes, [&](const model::StoredNode& n) {
    return n.kind == model::NodeKind::Terminal && companion_wire::of_terminal(item, nodes_.peer_id(n.id));
  });
  if (node == nodes_.document().nodes.end()) return "Not answered: nothing of that name waits on the open canvas";
  std::optional<host_wire::attention::Status> status;
  if (auto hub = nodes_.hub_for(node->id)) status = hub->attention(nodes_.peer_id(node->id));
  if (status && !status->asked && !letters_answer(*status)) {
    return Refusal{Refusal::Why::NoKeys, node->title, "its screen does not show the question yet"}.words();
  }
  if (shown != shown_to_devices_.end() && status) {
    if (auto what = differs_from_shown(shown->second, *status)) {
      return Refusal{Refusal::Why::Replaced, node->title, *what}.words();
    }
  }
  return Refusal{Refusal::Why::JustChanged, node->title, {}}.words();
}

std::optional<std::string> Approvals::companion_answer(const std::string& item, bool approve) {
  // The item names one question: it is answered while it is the one its
  // agent asks and what the devices were shown under it, and nothing else
  // ever is.
  const auto list = waiting();
  const auto entry = std::ranges::find_if(
      list, [&](const Waiting& w) { return companion_wire::item_of(nodes_.peer_id(w.node), w.prompt) == item; });
  if (entry != list.end()) {
    if (entry->kind != WaitKind::Approval || !entry->prompt) {
      return fmt::format("{} can't be answered from here", entry->title);
    }
    const auto shown = shown_to_devices_.find(item);
    auto answered = decide(entry->node, entry->prompt, approve, std::nullopt, Clock::now(),
                           shown == shown_to_devices_.end() ? nullptr : &shown->second);
    if (!answered && answered.error().why == Refusal::Why::Held) return std::nullopt;
    if (!answered) return answered.error().words();
    if (deps_.audit) deps_.audit(audit::Action::companion_answered(item, approve));
    return fmt::format("{} {}", approve ? "Approved" : "Denied", entry->title);
  }
  const auto node = std::ranges::find_if(nodes_.document().nodes, [&](const model::StoredNode& n) {
    return n.kind == model::NodeKind::Terminal && companion_wire::of_terminal(item, nodes_.peer_id(n.id));
  });
  if (node == nodes_.document().nodes.end()) return "Not answered: nothing of that name waits on the open canvas";
  const auto now = std::ranges::find_if(list, [&](const Waiting& w) { return w.node == node->id; });
  const bool asks = now != list.end() && now->prompt.has_value();
  if (item == nodes_.peer_id(node->id)) {
    // A state from before items named their question: which one the device
    // showed is not known.
    if (!asks) return fmt::format("Not answered: {} isn't waiting for an answer", node->title);
    return fmt::format(
        "Not answered: your device's view did not say which of {}'s questions it showed. It now asks \"{}\"; "
        "answer again to answer that",
        node->title, now->label);
  }
  const std::string peer = nodes_.peer_id(node->id);
  const auto hub = nodes_.hub_for(node->id);
  const Refusal refused =
      not_asked(peer, item.substr(peer.size() + 1), hub ? hub->attention(peer) : std::nullopt, node->title);
  const std::string words = refused.words();
  // Asked again, the device is shown it anew with its next state.
  if (!asks || refused.why == Refusal::Why::AskedAgain) return words;
  if (refused.why == Refusal::Why::Replaced) {
    // The device is shown what is asked now whole: the refusal quotes it.
    return fmt::format("{}: \"{}\"; answer that one if you mean it",
                       Refusal{Refusal::Why::Replaced, node->title, {}}.words(), now->label);
  }
  return fmt::format("{}; {} now asks \"{}\"", words, node->title, now->label);
}

std::vector<away::RecentLine> Approvals::recent_lines(
    std::span<const host_wire::attention::JournalEntry> entries) const {
  return away::recent_lines(
      nodes_.document().nodes, [this](NodeId id) { return nodes_.peer_id(id); }, deps_.name, entries);
}

}  // namespace korvale_desktop::canvas::agents::approvals

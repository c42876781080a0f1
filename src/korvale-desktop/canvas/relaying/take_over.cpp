// Machines another desktop drives: a desktop never takes one over without
// asking, and one that lost a machine to another desktop is told what
// waits and how to take it back. Once the other desktop lets go, the
// machine's service hands it back by itself.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <set>

#include "diag/logging.h"
#include "korvale-desktop/canvas/machines/canvas_machines.h"
#include "korvale-desktop/canvas/relaying/relaying.h"

namespace korvale_desktop::canvas::relaying {

Pending Relaying::take_over_question(const std::string& machine) const {
  std::optional<machines::terminal_hub::HostService> hub = deps_.machines.hub_of(machine);
  return Pending{
      .title = fmt::format("Take {} over from the other desktop?", machine),
      .detail = fmt::format("Another desktop drives {0}. Taking it over moves it here: the tasks that desktop carries "
                            "with agents on {0} wait until it takes {0} back. Until then this canvas's tasks with "
                            "agents on {0} wait, and its new terminals there start once {0} is free.",
                            machine),
      .accept_label = "Take over",
      .action = pending_action::Answer{[hub](bool yes) {
        if (!yes || !hub) return;
        diag::info("canvas", "taking the machine over");
        hub->take_over();
      }},
      .kind = surface::ConfirmKind::EndService};
}

// This canvas's tasks that wait with an agent on the machine: "A's task for
// B" for those the home bridge still queues or carried there without a
// result yet.
std::vector<std::string> Relaying::tasks_with(const std::string& machine) const {
  const auto on_machine = [&](std::uint64_t node) {
    const model::StoredNode* found = document().find_node(model::NodeId{node});
    return found != nullptr && found->host == machine;
  };
  const auto title = [&](std::uint64_t node) {
    const model::StoredNode* found = document().find_node(model::NodeId{node});
    return found != nullptr && !found->title.empty() ? found->title : fmt::format("node {}", node);
  };
  std::vector<std::string> waiting;
  for (const auto& task : deps_.home.queued(deps_.canvas_key)) {
    if (!on_machine(task.sender) && !on_machine(task.recipient)) continue;
    waiting.push_back(fmt::format("{}'s task for {}", title(task.sender), title(task.recipient)));
  }
  return waiting;
}

namespace {

// At most this many tasks are named; the rest are counted.
constexpr std::size_t kNamedInNotice = 5;

std::string taken_over_text(const std::string& machine, const std::vector<std::string>& waiting) {
  std::string text = fmt::format(
      "Another desktop took {0} over: this canvas's tasks with agents on {0} wait "
      "until it lets go",
      machine);
  if (!waiting.empty()) {
    const std::size_t named = std::min(waiting.size(), kNamedInNotice);
    std::string list = fmt::format("{}", fmt::join(waiting.begin(), waiting.begin() + static_cast<long>(named), ", "));
    if (waiting.size() > named) list += fmt::format(" and {} more", waiting.size() - named);
    text += fmt::format(" ({})", list);
  }
  return text + ". Take over, under the machines, takes it back.";
}

}  // namespace

void Relaying::offer_take_over() {
  for (const auto& [machine, slot] : deps_.machines.slots()) {
    if (!slot.hub || !slot.hub->is_remote() || !slot.hub->state().connected()) continue;
    Driven& driven = driven_[machine];
    if (!slot.hub->read_only()) {
      driven.drove = true;
      driven.told = false;
      // Driven from here now: the home host's relayer tries its link there
      // at once rather than at its next try.
      if (std::exchange(driven.read_only, false)) deps_.home.look_again(deps_.layer);
      // Back here: what it was told of losing the machine holds no more.
      if (auto shown = std::exchange(driven.shown, std::nullopt)) {
        diag::info("canvas", "the machine is driven from here again", {{"machine", machine}});
        deps_.withdraw_notice(*shown);
      }
      continue;
    }
    driven.read_only = true;
    if (driven.drove) {
      const std::vector<std::string> waiting = tasks_with(machine);
      std::string text = taken_over_text(machine, waiting);
      if (driven.told) {
        // Kept to what waits there now: a task answered meanwhile leaves it.
        if (driven.shown && *driven.shown != text) {
          deps_.replace_notice(*driven.shown, text);
          driven.shown = std::move(text);
        }
        continue;
      }
      driven.told = true;
      diag::info("canvas", "another desktop took the machine over",
                 {{"machine", machine}, {"waiting", std::to_string(waiting.size())}});
      driven.shown = text;
      deps_.show_notice(std::move(text));
      continue;
    }
    // One question at a time: asked at a later pass when another is open.
    if (driven.asked || deps_.asking()) continue;
    driven.asked = true;
    diag::info("canvas", "asked whether to take the machine over", {{"machine", machine}});
    deps_.ask(take_over_question(machine));
  }
}

}  // namespace korvale_desktop::canvas::relaying

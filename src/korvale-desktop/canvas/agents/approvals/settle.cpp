// What goes on after a press: the presses held while a screen was drawn,
// judged once it settles, and the answers that walk the cursor through a
// list a small terminal cuts, a step each time the host has read the last.
#include <algorithm>

#include <fmt/format.h>

#include "korvale-desktop/canvas/agents/approvals/answer_keys.h"
#include "korvale-desktop/canvas/agents/approvals/approvals.h"

namespace korvale_desktop::canvas::agents::approvals {
namespace {

namespace attention = host_wire::attention;

// A walk through a cut list gives up after this many steps, or when its
// step drew nothing this long.
constexpr int kWalkSteps = 12;
// The host reads a step's redraw once it has stood: a step it read nothing
// new for this long moved no cursor.
constexpr auto kStepTaken = std::chrono::milliseconds(1'500);
constexpr auto kWalkWake = std::chrono::milliseconds(40);

}  // namespace

std::optional<Clock::duration> Approvals::settle(Clock::time_point now) {
  // The presses held while a screen was drawn, judged now it may have
  // settled: typed, refused, or held on.
  std::vector<HeldPress> holding;
  for (HeldPress& press : std::exchange(held_, {})) {
    auto answered = decide(press.node, press.prompt, press.approve, press.pressed_at, now);
    if (!answered && answered.error().why == Refusal::Why::Held) {
      holding.push_back(std::move(press));
    } else {
      tell(press.approve, answered);
    }
  }
  held_ = std::move(holding);
  std::vector<Walk> going;
  for (Walk& walk : walks_) {
    const model::StoredNode* found = nodes_.document().find_node(walk.node);
    auto hub = found != nullptr ? nodes_.hub_for(walk.node) : std::nullopt;
    if (!hub) continue;
    const std::string key = nodes_.peer_id(walk.node);
    const auto status = hub->attention(key);
    // Answered meanwhile, or another question: the walk has nothing to do.
    if (!status || status->state != attention::State::NeedsApproval || status->prompt != walk.prompt ||
        !status->asked) {
      continue;
    }
    const auto give_up = [&](std::string_view why) {
      deps_.show_notice(fmt::format("{} can't be answered from here: {}", found->title, why));
    };
    const term::Modes modes = hub->modes(key);
    if (*status->asked == walk.asked) {
      if (now - walk.sent < kStepTaken) {
        going.push_back(std::move(walk));
        continue;
      }
      // Nothing the host read moved: the cursor stayed at the end of the
      // list.
      if (walk.turned) {
        give_up("its screen did not show the cursor move");
        continue;
      }
      walk.turned = true;
      walk.down = !walk.down;
      walk.sent = now;
      hub->send_input(key, step_keys(walk.down, modes), false);
      going.push_back(std::move(walk));
      continue;
    }
    // The host read where the cursor went; the desk shows that too.
    const auto rows = rows_of(walk.node);
    if (!rows || !ShownQuestions::placed(*status->asked, *rows)) {
      if (now - walk.sent < kStepTaken) {
        going.push_back(std::move(walk));
      } else {
        give_up("its screen shows other than its host read");
      }
      continue;
    }
    auto keys = answer_keys(*status, modes, walk.approve);
    if (!keys) {
      give_up(keys.error());
      continue;
    }
    if (!keys->step) {
      hub->send_input(key, std::move(keys->bytes), false);
      continue;
    }
    // Still hidden: on the way it goes, turned once where the list ends
    // (the cursor stays, or comes round to an option it was on).
    const std::string on = marked_option(*status->asked);
    if (std::ranges::find(walk.seen, on) != walk.seen.end()) {
      if (walk.turned) {
        give_up(walk.approve ? "no option on its list approves" : "no option on its list denies");
        continue;
      }
      walk.turned = true;
      walk.down = !walk.down;
    }
    if (++walk.steps > kWalkSteps) {
      give_up("its list is too long to walk");
      continue;
    }
    walk.seen.push_back(on);
    walk.asked = *status->asked;
    walk.sent = now;
    hub->send_input(key, step_keys(walk.down, modes), false);
    going.push_back(std::move(walk));
  }
  walks_ = std::move(going);
  if (walks_.empty() && held_.empty()) return std::nullopt;
  return kWalkWake;
}

}  // namespace korvale_desktop::canvas::agents::approvals

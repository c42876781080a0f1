// Machines another desktop drives: a desktop never takes one over without
// asking, and one that lost a machine to another desktop is told what
// waits and how to take it back. Once the other desktop lets go, the
// machine's service hands it back by itself.
#include <fmt/format.h>

#include "diag/logging.h"
#include "korvale-desktop/canvas/canvas_view.h"
#include "korvale-desktop/canvas/machines/canvas_machines.h"
#include "korvale-desktop/canvas/view_state.h"
#include "korvale-desktop/terminal_hub/job.h"

namespace korvale_desktop::canvas {

Pending CanvasView::take_over_question(const std::string& machine) const {
  std::optional<terminal_hub::TerminalHub> hub = machines_->hub_of(machine);
  return Pending{
      .title = fmt::format("Take {} over from the other desktop?", machine),
      .detail = fmt::format("Another desktop drives {0}. Taking it over moves it here: the tasks that desktop carries "
                            "with agents on {0} wait until it takes {0} back. Until then this canvas's tasks with "
                            "agents on {0} wait, and its new terminals there start once {0} is free.",
                            machine),
      .accept_label = "Take over (Enter)",
      .action = pending_action::Answer{[hub](bool yes) {
        if (!yes || !hub) return;
        diag::info("canvas", "taking the machine over");
        hub->shared().take_over.store(true);
        hub->job(terminal_hub::job::TakeOver{});
      }},
      .kind = canvas_surface::ConfirmKind::EndService};
}

void CanvasView::offer_take_over() {
  for (const auto& [machine, slot] : machines_->slots()) {
    if (!slot.hub || !slot.hub->shared().remote_hub.load() || !slot.hub->state().connected()) continue;
    Impl::Driven& driven = impl_->driven[machine];
    if (!slot.hub->shared().read_only.load()) {
      driven.drove = true;
      driven.told = false;
      continue;
    }
    if (driven.drove) {
      if (driven.told) continue;
      driven.told = true;
      diag::info("canvas", "another desktop took the machine over", {{"machine", machine}});
      show_notice(fmt::format("Another desktop took {0} over: this canvas's tasks with agents on {0} wait until it "
                              "lets go. Take over, under the machines, takes it back.",
                              machine));
      continue;
    }
    // One question at a time: asked at a later pass when another is open.
    if (driven.asked || pending()) continue;
    driven.asked = true;
    diag::info("canvas", "asked whether to take the machine over", {{"machine", machine}});
    ask(take_over_question(machine));
  }
}

}  // namespace korvale_desktop::canvas

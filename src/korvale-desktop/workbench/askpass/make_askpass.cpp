// The askpass prompts made at the window's start: the broker's questions
// answered in the window's dialog.
#include "korvale-desktop/workbench/workbench.h"

namespace korvale_desktop::workbench {

void Workbench::make_askpass(WorkbenchArgs& args, gui::Cx<Workbench>& cx) {
  sections_.askpass.emplace(
      std::move(args.askpass),
      AskpassDeps{.window = cx.entity_id(),
                  .wake = wake(),
                  .palette = palette_now(),
                  .notice = [this](std::string text) { show_notice(std::move(text)); },
                  .programs = stores_.programs,
                  .relay_ports = [this] { return relay_ports(); },
                  .reach = reach_to(&WindowSections::askpass)});
}

}  // namespace korvale_desktop::workbench

// The askpass prompts as the window makes them: the broker's questions
// answered in the window's dialog.
#include "korvale-desktop/workbench/askpass/askpass_prompts.h"

namespace korvale_desktop::workbench {

AskpassPrompts make_askpass(std::shared_ptr<const desk::askpass::AskpassServer> server,
                            std::shared_ptr<const crew::launch::ProgramLookup> programs, const WindowPorts& ports) {
  return AskpassPrompts(std::move(server), AskpassDeps{.window = ports.window,
                                                       .wake = ports.wake,
                                                       .palette = ports.palette,
                                                       .notice = ports.notice,
                                                       .programs = std::move(programs),
                                                       .while_open = ports.while_open});
}

}  // namespace korvale_desktop::workbench

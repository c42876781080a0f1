#pragma once

#include <cstddef>
#include <functional>
#include <optional>

#include "korvale-desktop/workbench/restart_prompt.h"
#include "platform/gui/app.h"

namespace korvale_desktop::workbench {

// The window's own dialogs while they ask (restart.cpp, quit.cpp,
// dialogs_view.cpp): the terminal service restart and quitting while
// agents run.
struct WindowDialogs {
  std::optional<RestartPrompt> restart;
  std::optional<gui::FocusHandle> restart_focus_before;  // where the keys were when it asked
  gui::FocusHandle focus;
  struct QuitPrompt {
    std::size_t agents = 0;
    std::function<void(gui::App&)> quit;
  };
  std::optional<QuitPrompt> quit;
  gui::Task<void> restart_probe;
  bool restart_probing = false;
};

}  // namespace korvale_desktop::workbench

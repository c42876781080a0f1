#pragma once

#include <memory>
#include <string>

#include "korvale-desktop/workbench/startup/options.h"
#include "korvale-desktop/workbench/startup/services.h"
#include "korvale-desktop/workbench/window/ui_start.h"
#include "platform/gui/app.h"
#include "store/paths.h"
#include "store/writer.h"
#include "ui_tokens/theme.h"

// The last steps of start-up: the window handed what it reads, then run
// until the user quits, and the session ended cleanly.
//
//   startup::hand_to_window(inputs.workbench, services, {...});
//   return startup::run_window(app, std::move(inputs), services);
namespace korvale_desktop::workbench::startup {

// What the window is handed besides the services' slices the steps before
// gave it.
struct WindowFacts {
  const store::StateRoot& root;
  std::shared_ptr<store::DocumentWriter> writer;
  ui_tokens::Theme theme;
  const std::string& desktop_id;
  const Config& config;
};

void hand_to_window(WorkbenchArgs& args, const Services& services, WindowFacts facts);

// Opens the main window and runs the loop; then saves what is pending and
// finishes the session. 1 when no window opened.
int run_window(gui::App& app, window::UiInputs inputs, Services& services);

}  // namespace korvale_desktop::workbench::startup

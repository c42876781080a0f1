#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "diag/session_marker.h"
#include "korvale-desktop/desk/single_instance/single_instance.h"
#include "korvale-desktop/workbench/window/activation.h"
#include "korvale-desktop/workbench/workbench.h"
#include "platform/gui/app.h"
#include "telemetry/telemetry.h"
#include "ui_tokens/theme.h"

// The UI start: key bindings, the main window with the workbench as its
// root view, the quit and close handlers, and the activation task.
//
//   auto ui = window::start_ui(app, std::move(inputs));
//   if (!ui) { print("could not open a window: " + ui.error()); return 1; }
//   app.run();
//
// A session ends by "korvale::Quit" (Ctrl+Q anywhere) or by closing the
// main window: both save what is pending, run `finish` once and quit. The
// host service keeps its terminals for the next desktop.
namespace korvale_desktop::workbench::window {

// This run's session marker until the session is finished. UI thread only.
struct MarkerHolder {
  std::optional<diag::SessionMarker> marker;
};

struct UiInputs {
  std::unique_ptr<desk::single_instance::Instance> instance;  // none: the folder is not locked
  workbench::WorkbenchArgs workbench;
  std::shared_ptr<MarkerHolder> marker = std::make_shared<MarkerHolder>();
  std::string version;
  // When the process began its start, for the time to the first frame.
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

struct Ui {
  gui::Window* window = nullptr;
  gui::Handle<workbench::Workbench> workbench;
  // Owns the single-instance handle; dropping it frees the lock.
  std::unique_ptr<ActivationTask> activation;
};

// Registers the key bindings, opens the main window and installs the
// handlers. On failure nothing is installed and the instance is released.
std::expected<Ui, std::string> start_ui(gui::App& app, UiInputs inputs);

// Registers every application-wide key binding.
void bind_keys(gui::App& app);

// The finishing step: removes the session marker and queues the clean
// end's heartbeat into `telemetry`, once per run.
void finish(MarkerHolder& holder, cloud::telemetry::Telemetry& telemetry);

// The telemetry event of the first window: the whole milliseconds since
// telemetry was set up (0 when it never was), at most 2^32 - 1.
::telemetry::Event app_started(std::optional<std::chrono::steady_clock::time_point> started,
                               std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

}  // namespace korvale_desktop::workbench::window

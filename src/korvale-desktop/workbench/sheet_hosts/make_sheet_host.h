#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "korvale-desktop/crew/census/counter.h"
#include "korvale-desktop/statistics/sheet/sheet.h"
#include "korvale-desktop/workbench/basics/window_ports.h"
#include "korvale-desktop/workbench/faces/window_faces.h"
#include "korvale-desktop/workbench/sheet_hosts/sheet_host.h"

// The window's sheets as the window makes them (make_sheet_host.cpp):
// start-up's stores as the window keeps them, and what the sheets ask of
// the window's faces.
//
//   sheets.emplace(InPlace{[&] { return make_sheet_host(app, window, faces, args, ..., ports); }});
namespace korvale_desktop::workbench::sheet_hosts {

// Takes the support environment and this computer's name out of start-up's
// arguments; `palette` is the window's as it is at each call, `agents` the
// census whose canvases name a peer's node; `settings_event` answers the
// settings sheet's events.
SheetHost make_sheet_host(gui::App& app, gui::Window& window, const WindowFaces& faces, WorkbenchArgs& args,
                          const std::shared_ptr<const ui_tokens::Palette>& palette,
                          const crew::census::AgentCounter& agents,
                          std::function<void(settings::SettingsEvent, gui::Window&, gui::App&)> settings_event,
                          const WindowPorts& ports);

// The project on show (its workspace's id and name), none without one.
std::optional<statistics::sheet::Project> shown_project(const RegistryDocument& registry, const ShownCanvas& shown);

}  // namespace korvale_desktop::workbench::sheet_hosts

// The surface of a canvas being opened, over its view: the document port
// (kept to hand it a new palette), the terminal and composer ports, the
// usage panel's and the stores it reads. The previous view goes with its
// last handle; its terminals stay on the host.
#include "korvale-desktop/canvas/agents/hub_terminals.h"
#include "korvale-desktop/canvas/composer/view_composer.h"
#include "korvale-desktop/canvas/ports/view_port.h"
#include "korvale-desktop/canvas/running_agents/usage_panel_port.h"
#include "korvale-desktop/workbench/open_canvas/canvas_opener.h"

namespace korvale_desktop::workbench {

void CanvasOpener::make_surface(const std::shared_ptr<canvas::CanvasView>& view,
                                std::vector<canvas::running_agents::AgentElsewhere> elsewhere, gui::App& app) {
  const WindowStores& stores = deps_.stores;
  port_ = std::make_shared<canvas::ViewPort>(view, deps_.palette, stores.merge_test_slot);
  port_->set_data_places(
      {deps_.root.dir, deps_.home ? std::optional<std::filesystem::path>(*deps_.home) : std::nullopt});
  auto ports = canvas::surface_ports(port_, std::make_shared<canvas::HubTerminals>(view->shared_agents()),
                                     std::make_shared<canvas::composer::ViewComposer>(view));
  ports.usage = std::make_shared<canvas::running_agents::UsagePanelPort>(
      view, port_,
      canvas::running_agents::UsageDeps{.census = deps_.census.counter(),
                                        .audit = deps_.audit,
                                        .caps = stores.caps,
                                        .usage = &stores.live_usage->usage,
                                        .accounts = stores.accounts,
                                        .session_accounts = &stores.live_usage->session_accounts,
                                        .elsewhere = std::move(elsewhere),
                                        .folder_names = [folders = deps_.layer_folders] { return folders->names(); }});
  ports.team = stores.team;
  ports.settings = stores.settings;
  ports.sound = stores.cues;
  ports.telemetry = stores.telemetry;
  surface_ = app.create<canvas::surface::CanvasSurface>(std::move(ports));
  deps_.sheets->hear(surface_.id());
  hear_events(app);
}

}  // namespace korvale_desktop::workbench

// The surface of a canvas being opened, over its view: the document port
// (kept to hand it a new palette), the terminal and composer ports, the
// usage panel's and the stores it reads. The previous view goes with its
// last handle; its terminals stay on the host.
#include "korvale-desktop/canvas/agents/hub_terminals.h"
#include "korvale-desktop/canvas/composer/view_composer.h"
#include "korvale-desktop/canvas/ports/view_port.h"
#include "korvale-desktop/canvas/running_agents/usage_panel_port.h"
#include "korvale-desktop/workbench/workbench.h"

namespace korvale_desktop::workbench {

void Workbench::make_canvas_surface(const std::shared_ptr<canvas::CanvasView>& view,
                                    std::vector<canvas::running_agents::AgentElsewhere> elsewhere,
                                    gui::Cx<Workbench>& cx) {
  port_ = std::make_shared<canvas::ViewPort>(view, palette_, stores_.merge_test_slot);
  port_->set_data_places({root_.dir, home_ ? std::optional<std::filesystem::path>(*home_) : std::nullopt});
  auto ports = canvas::surface_ports(port_, std::make_shared<canvas::HubTerminals>(view->shared_agents()),
                                     std::make_shared<canvas::composer::ViewComposer>(view));
  ports.usage = std::make_shared<canvas::running_agents::UsagePanelPort>(
      view, port_,
      canvas::running_agents::UsageDeps{.census = census_.counter(),
                                        .audit = audit_,
                                        .caps = stores_.caps,
                                        .usage = &stores_.live_usage->usage,
                                        .accounts = stores_.accounts,
                                        .session_accounts = &stores_.live_usage->session_accounts,
                                        .elsewhere = std::move(elsewhere),
                                        .folder_names = [folders = layer_folders_] { return folders->names(); }});
  ports.team = stores_.team;
  ports.settings = stores_.settings;
  ports.sound = stores_.cues;
  ports.telemetry = stores_.telemetry;
  surface_ = cx.app().create<canvas::surface::CanvasSurface>(std::move(ports));
  sections_.sheets->hear(surface_.id());
  hear_canvas_events(cx);
}

}  // namespace korvale_desktop::workbench

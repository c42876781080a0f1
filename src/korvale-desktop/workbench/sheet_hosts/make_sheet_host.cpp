// The window's sheets made over start-up's stores: the title of a peer's
// node as its canvas shows it, the project on show, and the window drawn
// again when the account panel changes.
#include "korvale-desktop/workbench/sheet_hosts/make_sheet_host.h"

#include "korvale-desktop/cloud/sign_in/sheet/signed_in.h"
#include "korvale-desktop/machines/terminal_hub/hub.h"

namespace korvale_desktop::workbench::sheet_hosts {

// The palette and project callbacks keep references to `palette` and to the registry and shown
// canvas named by `faces`, so those objects must outlive the returned host. `args` is left with
// its support environment and device name moved out, while its cloud addresses are copied.
SheetHost make_sheet_host(gui::App& app, gui::Window& window, const WindowFaces& faces, WorkbenchArgs& args,
                          const std::shared_ptr<const ui_tokens::Palette>& palette,
                          const crew::census::AgentCounter& agents,
                          std::function<void(settings::SettingsEvent, gui::Window&, gui::App&)> settings_event,
                          const WindowPorts& ports) {
  const WindowStores& stores = faces.stores;
  // SheetHost can be neither copied nor moved, so it has to be built directly in the return
  // statement. The designated initializers must follow the order in which SheetDeps declares its
  // fields.
  return SheetHost(
      app, window,
      SheetDeps{
          .root = faces.root,
          .hub = faces.hub,
          .audit = faces.audit,
          .support = std::move(args.support),
          .desktop_id = faces.desktop_id,
          .cloud = args.cloud,
          .device_name = std::move(args.device_name),
          .stats = stores.stats,
          .settings = stores.settings,
          .hand_over = stores.hand_over,
          .telemetry = stores.telemetry,
          .companion = stores.companion,
          .caps = stores.caps,
          .roles = stores.roles_library,
          .accounts = stores.accounts,
          .manifests = stores.manifests,
          .policy = stores.policy,
          .team = stores.team,
          .sync = stores.sync,
          .sign_in = stores.sign_in,
          .palette = [&palette] { return palette; },
          .node_title = [census = agents](std::string_view peer) -> std::optional<std::string> {
            // Kept in a local for the whole lookup, since the document and the node are reached
            // through it.
            const auto canvases = census.shared().canvases.copy();
            if (!canvases) return std::nullopt;
            // A peer id carries both a canvas and a node. If the node part is missing, the canvas
            // has no document, or the document no longer holds the node, the title is none.
            const auto node = crew::census::node_of(peer);
            const auto document = canvases->document(crew::census::canvas_of(peer));
            if (!node || !document) return std::nullopt;
            const model::StoredNode* found = document->find_node(model::NodeId{*node});
            if (!found) return std::nullopt;
            return found->title;
          },
          .project = [&registry = faces.registry, &shown = faces.shown] { return shown_project(registry, shown); },
          .settings_event = std::move(settings_event),
          .redraw = [while_open = ports.while_open, window = ports.window](
                        gui::App& a) { while_open(a, [window](gui::App& in) { in.notify(window); }); }});
}

// Takes the workspace id from the active canvas and the name from the registry. With workspaces 3
// and 7 listed and 7 active, the second entry is returned.
std::optional<statistics::sheet::Project> shown_project(const RegistryDocument& registry, const ShownCanvas& shown) {
  const auto& active = shown.active();
  if (!active) return std::nullopt;
  for (const auto& workspace : registry.document().virtual_workspaces) {
    if (workspace.id == active->workspace) return statistics::sheet::Project{workspace.id, workspace.name};
  }
  // An active canvas whose workspace isn't in the registry gives the same answer as no active
  // canvas.
  return std::nullopt;
}

}  // namespace korvale_desktop::workbench::sheet_hosts

#pragma once

#include <functional>
#include <string>

#include "audit/action.h"
#include "korvale-desktop/machines/terminal_hub/hub_fwd.h"
#include "korvale-desktop/workbench/basics/workbench_args.h"
#include "korvale-desktop/workbench/faces/registry_document.h"
#include "korvale-desktop/workbench/faces/shown_canvas.h"
#include "store/paths.h"

// The faces of the main window a part's maker picks from, beside the ports:
// where its data is, this desktop's id, this computer's hub, start-up's
// stores, the audit log, the registry and the canvas on show. The window
// owns them all and outlives its parts; a part's deps hold only what its
// maker took.
//
//   s.layer_actions.emplace(InPlace{[&] { return make_layer_actions(faces, *s.merge_test, ports); }});
namespace korvale_desktop::workbench {

struct WindowFaces {
  const store::StateRoot& root;
  const std::string& desktop_id;
  machines::terminal_hub::TerminalHub& hub;
  const WindowStores& stores;
  const std::function<void(audit::Action)>& audit;
  RegistryDocument& registry;
  ShownCanvas& shown;
};

}  // namespace korvale_desktop::workbench

#include "korvale-desktop/workbench/layer_actions.h"

namespace korvale_desktop::workbench {

LayerActions make_layer_actions(LayerActionsDeps deps, const WindowPorts& ports) {
  deps.window = ports.window;
  deps.reach = ports.reach<LayerActions>();
  return LayerActions(std::move(deps));
}

}  // namespace korvale_desktop::workbench

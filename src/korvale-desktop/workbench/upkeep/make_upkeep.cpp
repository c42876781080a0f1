#include "korvale-desktop/workbench/upkeep/upkeep.h"

namespace korvale_desktop::workbench {

Upkeep make_upkeep(UpkeepDeps deps, const WindowPorts& ports) {
  deps.window = ports.window;
  deps.reach = ports.reach<Upkeep>();
  return Upkeep(std::move(deps));
}

}  // namespace korvale_desktop::workbench

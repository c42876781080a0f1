// The layer actions as the window makes them: the data folder, this
// computer's hub, the merge test's slot and run, and the canvas on show.
#include "korvale-desktop/workbench/layers/layer_actions.h"

namespace korvale_desktop::workbench {

LayerActions make_layer_actions(const WindowFaces& faces, MergeTestRun& merge_test, const WindowPorts& ports) {
  return make_part<LayerActions>(LayerActionsDeps{.root = faces.root,
                                                  .hub = faces.hub,
                                                  .terminals = faces.hub,
                                                  .merge_test_slot = faces.stores.merge_test_slot,
                                                  .shown = faces.shown,
                                                  .merge_test = merge_test},
                                 ports);
}

}  // namespace korvale_desktop::workbench

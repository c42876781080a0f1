// The merge test as the window makes it: this computer's hub, the one slot,
// the usage statistics and the canvas on show.
#include "korvale-desktop/workbench/merge_test/merge_test_run.h"

namespace korvale_desktop::workbench {

MergeTestRun make_merge_test(const WindowFaces& faces, std::shared_ptr<MergeTestPort> port, const WindowPorts& ports) {
  return make_part<MergeTestRun>(MergeTestRunDeps{.state_dir = faces.root.dir,
                                                  .hub = faces.hub,
                                                  .slot = faces.stores.merge_test_slot,
                                                  .port = std::move(port),
                                                  .stats = faces.stores.stats,
                                                  .shown = faces.shown},
                                 ports);
}

}  // namespace korvale_desktop::workbench

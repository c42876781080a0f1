#include "korvale-desktop/workbench/merge_test/merge_test_run.h"

namespace korvale_desktop::workbench {

MergeTestRun make_merge_test(MergeTestRunDeps deps, const WindowPorts& ports) {
  deps.window = ports.window;
  deps.reach = ports.reach<MergeTestRun>();
  return MergeTestRun(std::move(deps));
}

}  // namespace korvale_desktop::workbench

// The usage statistics worker the window's start spawns for the workbench
// start-up made (a test's workbench runs none).
#include "korvale-desktop/statistics/worker/days.h"
#include "korvale-desktop/statistics/worker/worker.h"
#include "korvale-desktop/workbench/workbench.h"

namespace korvale_desktop::workbench {

void Workbench::start_usage_statistics(const WorkbenchArgs& args) {
  if (!args.usage_stats) return;
  statistics::worker::spawn({.state_dir = root_.dir,
                             .consumer_id = desktop_id_,
                             .settings = *args.usage_stats,
                             .days = statistics::worker::local_days(),
                             .clock = statistics::worker::now_ms},
                            *stores_.stats);
}

}  // namespace korvale_desktop::workbench

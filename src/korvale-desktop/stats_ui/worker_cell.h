// The statistics worker a sheet talks to: the desktop's own, or one a test
// starts over its own store.
#pragma once

#include "korvale-desktop/stats_ui/sheet.h"
#include "korvale-desktop/usage_stats/worker.h"

namespace korvale_desktop::stats_ui {

struct WorkerCell {
  usage_stats::Service& service;
};

// The cell of the sheet's worker.
inline usage_stats::Service& worker_of(const StatsSheet& sheet) {
  return sheet.worker_cell ? sheet.worker_cell->service : usage_stats::SERVICE;
}

}  // namespace korvale_desktop::stats_ui

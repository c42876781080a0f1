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
  if (sheet.worker_cell) return sheet.worker_cell->service;
  if (!sheet.no_worker) sheet.no_worker = std::make_shared<usage_stats::Service>();
  return *sheet.no_worker;
}

}  // namespace korvale_desktop::stats_ui

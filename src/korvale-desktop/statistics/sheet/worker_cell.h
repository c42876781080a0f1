// The statistics worker a sheet talks to: the desktop's own, or one a test
// starts over its own store.
#pragma once

#include "korvale-desktop/statistics/sheet/sheet.h"
#include "korvale-desktop/statistics/worker/worker.h"

namespace korvale_desktop::statistics::sheet {

struct WorkerCell {
  worker::Service& service;
};

// The cell of the sheet's worker.
inline worker::Service& worker_of(const StatsSheet& sheet) {
  if (sheet.worker_cell) return sheet.worker_cell->service;
  if (!sheet.no_worker) sheet.no_worker = std::make_shared<worker::Service>();
  return *sheet.no_worker;
}

}  // namespace korvale_desktop::statistics::sheet

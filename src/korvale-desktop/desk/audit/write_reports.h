#pragma once

#include <memory>

#include "korvale-desktop/workbench/workbench.h"
#include "platform/sys/thread_set.h"
#include "store/writer.h"

// The thread "write-reports": every report of the document writer, in
// order, keeps the write-failure map the window shows (a path's latest
// failed write until its next good one) and logs each failure. It ends when
// the writer's report channel closes.
//
//   auto started = store::DocumentWriter::start(300ms);
//   startup::start_write_reports(std::move(started.reports), failures, threads);
namespace korvale_desktop::workbench::startup {

// One report: a failure is logged ("save failed") and replaces the path's
// entry; a success removes it. The open canvas sees it too.
void take_report(workbench::WriteFailures& failures, const store::WriteReport& report);

// Starts the thread as one of `threads`, whose owner outlives the writer;
// should none start, failures are not shown this run.
void start_write_reports(store::ReportReceiver reports, std::shared_ptr<workbench::WriteFailures> failures,
                         sys::ThreadSet& threads);

}  // namespace korvale_desktop::workbench::startup

#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sys/thread_set.h"
#include "store/writer.h"

// The thread "write-reports": every report of the document writer, in
// order, keeps the write-failure map the window shows (a path's latest
// failed write until its next good one) and logs each failure. It ends when
// the writer's report channel closes.
//
//   auto started = store::DocumentWriter::start(300ms);
//   desk::audit::start_write_reports(std::move(started.reports), failures, threads);
namespace korvale_desktop::desk::audit {

// Document path -> text of its last failed write; filled by the
// write-reports thread.
struct WriteFailures {
  std::mutex mu;
  std::map<std::filesystem::path, std::string> by_path;
  // Reports the open canvas has not seen yet (the oldest dropped past
  // kMaxUnseen), and who to wake for them.
  std::vector<store::WriteReport> unseen;
  std::function<void()> wake;
  static constexpr size_t kMaxUnseen = 256;
};

// One report: a failure is logged ("save failed") and replaces the path's
// entry; a success removes it. The open canvas sees it too.
void take_report(WriteFailures& failures, const store::WriteReport& report);

// Starts the thread as one of `threads`, whose owner outlives the writer;
// should none start, failures are not shown this run.
void start_write_reports(store::ReportReceiver reports, std::shared_ptr<WriteFailures> failures,
                         sys::ThreadSet& threads);

}  // namespace korvale_desktop::desk::audit

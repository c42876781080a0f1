/*
 * Turns each report of the document writer into a log line for a failure, an update of the shared
 * failure map and a wake for the canvas.
 */
#include "korvale-desktop/desk/audit/write_reports.h"

#include "diag/logging.h"

namespace korvale_desktop::desk::audit {

void take_report(WriteFailures& failures, const store::WriteReport& report) {
  if (report.error) diag::error("startup", "save failed", {{"path", report.path}, {"error", *report.error}});
  std::function<void()> wake;
  {
    std::lock_guard lock(failures.mu);
    if (report.error) {
      failures.by_path[report.path] = *report.error;
    } else {
      failures.by_path.erase(report.path);
    }
    // Room is made before the new report goes in, so the list stays within the limit: at 256 the
    // oldest goes and the size is 256 again.
    if (failures.unseen.size() >= WriteFailures::kMaxUnseen) failures.unseen.erase(failures.unseen.begin());
    failures.unseen.push_back(report);
    // Copied under the lock but called after its release, so a wake that locks mu itself does not
    // deadlock.
    wake = failures.wake;
  }
  if (wake) wake();
}

void start_write_reports(store::ReportReceiver reports, std::shared_ptr<WriteFailures> failures,
                         sys::ThreadSet& threads) {
  (void)threads.spawn("write-reports", [reports = std::move(reports), failures = std::move(failures)]() mutable {
    while (auto report = reports.recv()) take_report(*failures, *report);
  });
}

}  // namespace korvale_desktop::desk::audit

#include "korvale-desktop/workbench/startup/logs_start.h"

#include "diag/logging.h"
#include "diag/panic_hook.h"
#include "korvale-desktop/desk/perf/trace.h"
#include "store/tighten.h"

namespace korvale_desktop::workbench::startup {

namespace {

constexpr std::string_view kTarget = "startup";

// What older builds left readable by other users in the data folder (canvas
// documents, the sidebar's project paths, logs) becomes its owner's only.
// Everything written from now on is private from the start.
void make_private(const std::filesystem::path& data_folder) {
  const store::tighten::Tightened done = store::tighten::tighten_data_folder(data_folder);
  if (done.changed > 0) {
    diag::info(kTarget, "data folder made private", {{"folder", data_folder}, {"changed", done.changed}});
  }
  if (done.failed > 0) {
    diag::warn(kTarget, "data folder not made private throughout",
               {{"folder", data_folder}, {"failed", done.failed}, {"error", done.first_error.value_or("")}});
  }
}

}  // namespace

diag::SessionMarker::Started start_logs_and_crash_capture(const store::StateRoot& root, std::string_view version,
                                                          const Config& config,
                                                          const std::optional<std::string>& lock_error) {
  diag::init_logging_with_files("info", config.log, root.dir / "logs", "desktop");
  // The performance trace is decided before anything paints or types.
  if (config.perf_trace) desk::perf::configure(*config.perf_trace);
  if (lock_error) {
    diag::warn(kTarget, "this data folder can't be locked: a second copy of Korvale could open it too",
               {{"error", *lock_error}});
  }
  make_private(root.dir);
  diag::install_panic_hook(root.dir, version);
  auto marker = diag::SessionMarker::start(root.dir, version);
  if (marker.previous) {
    diag::warn(kTarget, "previous session did not exit cleanly",
               {{"version", marker.previous->version}, {"age_secs", marker.previous->age_secs}});
  }
  return marker;
}

}  // namespace korvale_desktop::workbench::startup

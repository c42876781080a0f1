#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "diag/session_marker.h"
#include "korvale-desktop/workbench/startup/options.h"
#include "store/paths.h"

// The run's records, first of start-up's work once the data folder is
// claimed: the log files, the performance trace, the warning of a folder
// that could not be locked, the folder made private, crash capture and the
// session marker (with the word of a previous session that did not end
// cleanly).
//
//   auto marker = startup::start_logs_and_crash_capture(root, version, config, claim.lock_error);
namespace korvale_desktop::workbench::startup {

diag::SessionMarker::Started start_logs_and_crash_capture(const store::StateRoot& root, std::string_view version,
                                                          const Config& config,
                                                          const std::optional<std::string>& lock_error);

}  // namespace korvale_desktop::workbench::startup

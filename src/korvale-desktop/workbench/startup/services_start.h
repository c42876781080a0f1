#pragma once

#include <memory>
#include <optional>
#include <string>

#include "diag/session_marker.h"
#include "korvale-desktop/cloud/sync/settings_sync.h"
#include "korvale-desktop/desk/audit/audit_export.h"
#include "korvale-desktop/workbench/basics/workbench_args.h"
#include "korvale-desktop/workbench/startup/options.h"
#include "korvale-desktop/workbench/startup/services.h"
#include "store/paths.h"

// The steps of start-up that make the run's services in `Services`, in the
// order start-up takes them: each fills its members and hands the window
// its slice of them in `args`. The stores and workers of the user's own
// data follow in stores_start.h.
//
//   services.policy = startup::read_managed_policy(config);
//   startup::start_telemetry(services, args, root, version, config, marker.previous);
namespace korvale_desktop::workbench::startup {

// This computer's managed policy, read once for the whole run by its first
// question (telemetry's cap asks it).
std::shared_ptr<crew::policy::Policy> read_managed_policy(const Config& config);

// Telemetry: the saved consent, the queues, the heartbeat of a session that
// did not end cleanly, and its sender when the cloud service is known.
void start_telemetry(Services& services, WorkbenchArgs& args, const store::StateRoot& root, const std::string& version,
                     const Config& config, const std::optional<diag::PreviousSession>& previous);

// Sound cues, and the bus desktop notifications go to.
void start_cues(Services& services, WorkbenchArgs& args, const store::StateRoot& root, const Config& config);

// The managed policy's record in the audit log, and the export to the
// collector the policy may name, woken by `wake` (the audit trail nudges it).
void start_audit_export(Services& services, const WorkbenchArgs& args, const store::StateRoot& root,
                        desk::audit::ExportIdentity identity, std::shared_ptr<desk::audit::ExportWake> wake);

// Which agent programs are installed and their versions (by the built-in
// manifests: the remote configuration is installed further on), and the
// askpass broker ssh and git ask the user through.
void start_agent_lookups(Services& services, const Config& config);

// Self-update's state, and the settings-sync worker the account panel
// starts; made once the window can open.
void make_update_and_sync_workers(Services& services, WorkbenchArgs& args, const Run& run, const Config& config);

}  // namespace korvale_desktop::workbench::startup

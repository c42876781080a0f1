// The desktop's own audit log, "audit.jsonl" in the data folder's "audit"
// folder (the host service keeps "host.jsonl" beside it). One writer per
// file: only the copy of the desktop that holds the data folder's lock
// opens it.
//
//   auto record = desk::audit::open_audit_trail(root.dir, locked, [wake] { wake->nudge(); });
//   if (record) record(::audit::Action::launch_refused(...));
#pragma once

#include <filesystem>
#include <functional>

#include "audit/action.h"

namespace korvale_desktop::desk::audit {

// Appends one action, stamped with the current time; a failed write is
// logged ("audit record not written") and the run goes on.
using AuditRecord = std::function<void(::audit::Action)>;

// Opens the log; empty when it cannot be opened or the data folder is not
// locked by this process (warned "audit log not opened"). `written` runs
// after each record written: the export's wake, so it sends at once.
AuditRecord open_audit_trail(const std::filesystem::path& state_root, bool locked, std::function<void()> written = {});

}  // namespace korvale_desktop::desk::audit

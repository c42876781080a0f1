#include "korvale-desktop/desk/audit/audit_trail.h"

#include <chrono>
#include <memory>

#include "audit/audit_log.h"
#include "audit/logs.h"
#include "diag/logging.h"
#include "korvale-desktop/desk/audit/audit_export.h"

namespace korvale_desktop::workbench::startup {

namespace {

constexpr std::string_view kTarget = "audit";

int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

AuditRecord open_audit_trail(const std::filesystem::path& state_root, bool locked) {
  if (!locked) {
    // Another copy may hold the file: two writers would break its chain.
    diag::warn(kTarget, "audit log not opened", {{"error", "the data folder is not locked by this copy"}});
    return {};
  }
  auto opened = audit::AuditLog::open(audit::audit_folder(state_root) / audit::Log::app().file);
  if (!opened) {
    diag::warn(kTarget, "audit log not opened", {{"error", opened.error().text()}});
    return {};
  }
  auto log = std::make_shared<audit::AuditLog>(std::move(*opened));
  return [log](audit::Action action) {
    if (auto written = log->append(std::move(action), now_ms()); !written) {
      diag::warn(kTarget, "audit record not written", {{"error", written.error().text()}});
      return;
    }
    nudge_export();
  };
}

}  // namespace korvale_desktop::workbench::startup

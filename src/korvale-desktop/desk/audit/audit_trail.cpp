#include "korvale-desktop/desk/audit/audit_trail.h"

#include <chrono>
#include <memory>

#include "audit/audit_log.h"
#include "audit/logs.h"
#include "diag/logging.h"

namespace korvale_desktop::desk::audit {

namespace {

constexpr std::string_view kTarget = "audit";

int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

AuditRecord open_audit_trail(const std::filesystem::path& state_root, bool locked, std::function<void()> written) {
  if (!locked) {
    // Another copy may hold the file: two writers would break its chain.
    diag::warn(kTarget, "audit log not opened", {{"error", "the data folder is not locked by this copy"}});
    return {};
  }
  auto opened = ::audit::AuditLog::open(::audit::audit_folder(state_root) / ::audit::Log::app().file);
  if (!opened) {
    diag::warn(kTarget, "audit log not opened", {{"error", opened.error().text()}});
    return {};
  }
  auto log = std::make_shared<::audit::AuditLog>(std::move(*opened));
  return [log, written = std::move(written)](::audit::Action action) {
    if (auto appended = log->append(std::move(action), now_ms()); !appended) {
      diag::warn(kTarget, "audit record not written", {{"error", appended.error().text()}});
      return;
    }
    if (written) written();
  };
}

}  // namespace korvale_desktop::desk::audit

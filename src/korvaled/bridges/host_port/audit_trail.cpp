/*
 * Keeps one audit log behind a mutex. log_ is empty until an open succeeds, in the constructor or
 * in a later record, and then stays set for the object's life.
 */
#include "korvaled/bridges/host_port/audit_trail.h"

#include <limits>

#include "diag/logging.h"

namespace korvaled::bridges {

namespace {
constexpr std::string_view kTarget = "korvaled::bridges";
}

AuditTrail::AuditTrail(std::filesystem::path file) : file_(std::move(file)) {
  auto opened = audit::AuditLog::open(file_);
  if (opened) {
    log_.emplace(std::move(*opened));
  } else {
    diag::warn(kTarget, "host audit log not opened", {{"error", opened.error().text()}});
  }
}

bool AuditTrail::open() {
  std::lock_guard lock(mutex_);
  return log_.has_value();
}

void AuditTrail::record(const audit::Action& action, std::uint64_t time_ms, std::string_view warning) {
  std::lock_guard lock(mutex_);
  if (!log_) {
    auto opened = audit::AuditLog::open(file_);
    if (!opened) {
      // The action is not queued: once this warning is logged, a later successful open does not
      // bring it back.
      diag::warn(kTarget, warning, {{"error", opened.error().text()}});
      return;
    }
    log_.emplace(std::move(*opened));
  }
  // append takes a signed time, so anything above 9223372036854775807 is capped there instead of
  // turning negative in the cast.
  const auto when =
      static_cast<std::int64_t>(std::min<std::uint64_t>(time_ms, std::numeric_limits<std::int64_t>::max()));
  if (auto appended = log_->append(action, when); !appended) {
    diag::warn(kTarget, warning, {{"error", appended.error().text()}});
  }
}

}  // namespace korvaled::bridges

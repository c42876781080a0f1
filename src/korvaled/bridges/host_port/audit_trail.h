#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>

#include "audit/action.h"
#include "audit/audit_log.h"

// The host service's own audit log, STATE/audit/host.jsonl, into which the
// bridges and the relayer write. A record that cannot be written is warned
// about, never dropped silently: a log that could not be opened at start is
// opened again at the next record, and the warning says why when that fails
// too.
namespace korvaled::bridges {

class AuditTrail {
 public:
  explicit AuditTrail(std::filesystem::path file);

  // Appends the action at `time_ms`; a failure is warned about with
  // `warning` as the message.
  void record(const audit::Action& action, std::uint64_t time_ms, std::string_view warning);
  bool open();

  static std::filesystem::path file_of(const std::filesystem::path& state) { return state / "audit" / "host.jsonl"; }

 private:
  const std::filesystem::path file_;
  std::mutex mutex_;
  std::optional<audit::AuditLog> log_;
};

}  // namespace korvaled::bridges

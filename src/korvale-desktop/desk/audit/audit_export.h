// The audit export: new records of this computer's audit logs go to the
// collector the managed policy names, as OTLP/HTTP JSON log records. How far
// each log went is its progress file (decimal seq), saved after every
// accepted batch, so a restart neither repeats nor skips a record.
//
//   auto wake = std::make_shared<desk::audit::ExportWake>();
//   auto record = desk::audit::open_audit_trail(root, locked, [wake] { wake->nudge(); });
//   services.audit_export = *desk::audit::start_export(identity, target, root, wake);   // thread "audit-export"
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "entitlement/managed/audit_export.h"

namespace account {
class Client;
}

namespace korvale_desktop::desk::audit {

// Who sends: the resource of every export.
struct ExportIdentity {
  std::string version;
  std::string desktop_id;
  std::optional<std::string> machine;  // host.name; none: not sent
};

// COMPUTERNAME, else HOSTNAME, when valid text; blank gives none.
std::optional<std::string> machine_name(const char* computer_name, const char* host_name);

// Wakes the export thread early: a record was written. Its waits end at
// once when the thread is asked to stop.
class ExportWake {
 public:
  void nudge();
  // Until a nudge, `limit` or a stop; true when nudged.
  bool wait(std::chrono::milliseconds limit, std::stop_token stop);
  // Until `limit` or a stop: a nudge does not cut it short.
  void pause(std::chrono::milliseconds limit, std::stop_token stop);

 private:
  std::mutex mutex_;
  std::condition_variable_any changed_;
  bool nudged_ = false;
};

inline constexpr std::size_t kBatch = 100;

// One pass over every log: posts the records after its progress, a batch at
// a time, saving the progress after each accepted batch. The count posted,
// or the first failure's text (the rest waits for the next pass).
std::expected<std::size_t, std::string> export_pending(const account::Client& client, const ExportIdentity& identity,
                                                       const entitlement::managed::AuditExport& target,
                                                       const std::filesystem::path& state_root);

// The thread body: a pass, then a wait for a nudge or a minute; failures
// wait a minute, doubling up to an hour. Returns once asked to stop.
void run_export(ExportIdentity identity, entitlement::managed::AuditExport target, std::filesystem::path state_root,
                std::shared_ptr<ExportWake> wake, std::stop_token stop);

// Starts run_export as the thread "audit-export", which its owner stops and
// joins by dropping it; the system's text when it could not.
std::expected<std::jthread, std::string> start_export(ExportIdentity identity, entitlement::managed::AuditExport target,
                                                      std::filesystem::path state_root,
                                                      std::shared_ptr<ExportWake> wake);

}  // namespace korvale_desktop::desk::audit

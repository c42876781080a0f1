#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The audit logs this computer keeps, each known by an id and a title for
// display, with its file and the file recording how far it was exported.
// Paths are relative to the audit folder, STATE/audit.
namespace audit {

struct Log {
  std::string id;
  std::string title;
  std::filesystem::path file;
  std::filesystem::path progress_file;

  // This app's own log: "app", "this app", "audit.jsonl", "otlp-sent".
  static Log app();
  // The mirrored copy of a remote host's log, by its mirror name:
  // "host:{name}", "agents on {name}", "remote/{name}.jsonl",
  // "remote/{name}.otlp-sent". Touches no file.
  static Log remote(std::string_view name);

  friend bool operator==(const Log&, const Log&) = default;
};

// STATE/audit.
std::filesystem::path audit_folder(const std::filesystem::path& state_root);

// This app's log, then one per "*.jsonl" in STATE/audit/remote, by name.
// A missing or unreadable folder gives this app's log only.
std::vector<Log> logs(const std::filesystem::path& state_root);

}  // namespace audit

/*
 * Builds the list of audit logs from what is on disk: file names found in the remote folder are
 * cut back to mirror names, and Log::remote turns each into its id, title and paths.
 */
#include "audit/logs.h"

#include <algorithm>

#include <fmt/format.h>

namespace audit {

Log Log::app() { return Log{"app", "this app", "audit.jsonl", "otlp-sent"}; }

Log Log::remote(std::string_view name) {
  return Log{fmt::format("host:{}", name), fmt::format("agents on {}", name),
             std::filesystem::path("remote") / fmt::format("{}.jsonl", name),
             std::filesystem::path("remote") / fmt::format("{}.otlp-sent", name)};
}

std::filesystem::path audit_folder(const std::filesystem::path& state_root) { return state_root / "audit"; }

std::vector<Log> logs(const std::filesystem::path& state_root) {
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(audit_folder(state_root) / "remote", ec), end; !ec && it != end;
       it.increment(ec)) {
    const auto& file = it->path();
    // A separate error code, so one entry whose type can't be read is skipped without ending the
    // loop.
    std::error_code type_error;
    // stem() drops only the last extension: "box.lan-0a1b2c3d.jsonl" gives "box.lan-0a1b2c3d",
    // from which Log::remote rebuilds the same path.
    if (file.extension() == ".jsonl" && it->is_regular_file(type_error)) names.push_back(file.stem().string());
  }
  std::sort(names.begin(), names.end());

  std::vector<Log> out{Log::app()};
  for (const auto& name : names) out.push_back(Log::remote(name));
  return out;
}

}  // namespace audit

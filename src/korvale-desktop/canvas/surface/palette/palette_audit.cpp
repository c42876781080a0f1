/*
 * Exports the audit logs: picks a destination folder, then reads, verifies and writes the logs one
 * at a time, and answers with one sentence for the user. Each log is read into memory once, and
 * that same text is both verified and written, so the verdict describes the bytes that were saved.
 * A failed write comes back inside the returned sentence rather than as a separate error value.
 */
#include "korvale-desktop/canvas/surface/palette/palette_audit.h"

#include <fstream>
#include <sstream>
#include <vector>

#include <fmt/format.h>

#include "audit/logs.h"
#include "audit/verify.h"
#include "platform/sys/atomic_file.h"

namespace korvale_desktop::canvas::surface::palette {

namespace {

bool plain_name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

// The whole file; a file that cannot be read counts as empty.
std::string read_text(const std::filesystem::path& path) {
  // Binary mode keeps line endings as they are on disk, which the unchanged copy depends on.
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream out;
  out << in.rdbuf();
  return in.bad() ? std::string() : std::move(out).str();
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) {
    if (!out.empty()) out += "; ";
    out += line;
  }
  return out;
}

}  // namespace

std::string audit_export_name(std::string_view log_id, int64_t stamp) {
  std::string id;
  for (char c : log_id) {
    if (c == ':') {
      id += '-';
    } else if (plain_name_char(c)) {
      id += c;
    }
  }
  return fmt::format("korvale-audit-{}-{}.jsonl", id, stamp);
}

std::filesystem::path audit_export_folder(const std::filesystem::path& state_root,
                                          const std::optional<std::filesystem::path>& home) {
  if (home && !home->empty()) {
    std::error_code ec;
    const auto downloads = *home / "Downloads";
    // The error_code overload reports a missing folder by returning false instead of throwing, so
    // the code falls through to the state folder.
    if (std::filesystem::is_directory(downloads, ec)) return downloads;
  }
  return state_root;
}

std::string export_audit_logs(const std::filesystem::path& state_root,
                              const std::optional<std::filesystem::path>& home, int64_t stamp) {
  const auto folder = audit_export_folder(state_root, home);
  const auto audit_folder = audit::audit_folder(state_root);
  std::vector<std::string> lines;
  for (const audit::Log& log : audit::logs(state_root)) {
    const std::string text = read_text(audit_folder / log.file);
    const auto checked = audit::verify(text);
    // A log without records gets neither a file nor a line in the notice. A broken chain is no
    // reason to skip: it has no count to compare, so the log is still exported, with the verdict's
    // message.
    if (checked && *checked == 0) continue;
    lines.push_back(checked ? fmt::format("{}: {} records, chain intact", log.title, *checked)
                            : fmt::format("{}: the chain is broken, {}", log.title, checked.error().message));
    if (auto written = sys::write_private(folder / audit_export_name(log.id, stamp), text); !written) {
      return fmt::format("The audit log was not saved: {}", written.error().message());
    }
  }
  if (lines.empty()) return "The audit log is empty.";
  return fmt::format("Saved the audit logs to {} ({})", folder.string(), joined(lines));
}

}  // namespace korvale_desktop::canvas::surface::palette

// The palette's "Export audit log…": every audit log this computer keeps,
// checked and copied unchanged beside the user's downloads.
//
//   notice = export_audit_logs(state_root, home, now_seconds);
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace korvale_desktop::canvas::surface::palette {

// "korvale-audit-{id}-{stamp}.jsonl". A host log's id comes from a
// machine's name, so every ":" becomes "-" and every other character but
// ASCII letters, digits, ".", "_" and "-" is left out: the name stays one
// plain file name in the destination folder, never a path.
std::string audit_export_name(std::string_view log_id, int64_t stamp);

// The folder exported into: "Downloads" in `home` when it exists, else the
// state folder.
std::filesystem::path audit_export_folder(const std::filesystem::path& state_root,
                                          const std::optional<std::filesystem::path>& home);

// Writes each log with records into the export folder and returns the
// notice: what was saved and whether each chain is intact, "The audit log
// is empty." when no log has a record, or "The audit log was not saved:
// {}" at the first failed write (the files written before stay).
std::string export_audit_logs(const std::filesystem::path& state_root,
                              const std::optional<std::filesystem::path>& home, int64_t stamp);

}  // namespace korvale_desktop::canvas::surface::palette

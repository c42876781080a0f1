#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "settings_sync/sync_error.h"

// Copies the round keeps instead of losing bytes: a local version about to
// be replaced or removed that was never agreed, and a pulled version this
// build cannot read. They go to "sync-backups" in the state folder, which
// is never synced, as "<document>.<what>-<stamp>.json" (":" as "-").
namespace account::sync {

inline constexpr std::string_view kBackupFolder = "sync-backups";

// Writes `bytes` as a new copy (never over an earlier one) and returns its
// path; Local with the file error's text when it cannot.
std::expected<std::filesystem::path, SyncError> keep_aside(const std::filesystem::path& state_dir,
                                                           std::string_view name, std::string_view what,
                                                           std::uint64_t stamp, std::string_view bytes);

}  // namespace account::sync

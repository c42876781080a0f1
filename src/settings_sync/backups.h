#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "settings_sync/sync_error.h"

// Copies the round keeps instead of losing bytes: a local version about to
// be replaced or removed, and a pulled version this build cannot read. They
// go to "sync-backups" in the state folder, which is never synced, as
// "<document>.<what>-<stamp>.json" (":" as "-"): "local" for a version that
// was never agreed, "base" for the agreed one it was made from, "agreed"
// for one that was (the service has held it, so only the newest few are
// kept), "remote" for a pulled one, "refused" for one the round would not
// take (the newest few).
//
// Beside them, "sync-agreed" holds the bytes of the version of each
// document both sides last agreed on: what a change made here started
// from, so that one that loses can later be put back entry by entry over
// the version that won.
namespace settings_sync {

inline constexpr std::string_view kBackupFolder = "sync-backups";
inline constexpr std::string_view kAgreedFolder = "sync-agreed";
// Copies of agreed versions kept per document.
inline constexpr std::size_t kAgreedCopies = 5;
// Copies of refused versions, and of the agreed versions they and lost
// changes were made from, kept per document: a service may list refused
// versions again every round.
inline constexpr std::size_t kRefusedCopies = 5;
inline constexpr std::size_t kBaseCopies = 5;

// A document name as a file name's stem: "arrangement:x" as "arrangement-x".
std::string file_stem(std::string_view name);

// Writes `bytes` as a new copy (never over an earlier one) and returns its
// path, or the path of a copy of the same document and kind that holds the
// same bytes already; Local with the file error's text when it cannot. With
// `keep_newest`, older copies of the same document and kind beyond that many
// go.
std::expected<std::filesystem::path, SyncError> keep_aside(const std::filesystem::path& state_dir,
                                                           std::string_view name, std::string_view what,
                                                           std::uint64_t stamp, std::string_view bytes,
                                                           std::optional<std::size_t> keep_newest = std::nullopt);

// The agreed version's bytes: kept, forgotten (a deletion was agreed), and
// read back only when they still hash to `hash`.
std::expected<void, SyncError> keep_agreed(const std::filesystem::path& state_dir, std::string_view name,
                                           std::string_view bytes);
void forget_agreed(const std::filesystem::path& state_dir, std::string_view name);
std::optional<std::string> agreed_bytes(const std::filesystem::path& state_dir, std::string_view name,
                                        std::string_view hash);

}  // namespace settings_sync

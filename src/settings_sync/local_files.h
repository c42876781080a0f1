#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>

// The synced files as they lie in the state folder.
namespace settings_sync {

// Document name to local path, in name order: the fixed documents that are
// regular files (links followed) and every entry of "arrangements" named
// like an arrangement, whatever kind of entry it is. A folder that cannot be
// listed whole (other than one that is not there) is an error: a partial
// list would read as deletions of the arrangements it left out.
std::expected<std::map<std::string, std::filesystem::path>, std::error_code> local_files(
    const std::filesystem::path& state_dir);

// A file's modification time in milliseconds since 1970, saturating; 0 when
// it cannot be read or lies before 1970.
std::uint64_t modified_ms(const std::filesystem::path& path);

// The whole file, links followed; a folder fails ("Is a directory").
std::expected<std::string, std::error_code> read_whole(const std::filesystem::path& path);

}  // namespace settings_sync

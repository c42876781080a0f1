#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host_wire/directory.h"
#include "korvaled/ports/port_result.h"

// The folders a desktop may reach on this host (the runnable roots), and
// browsing their sub-folders. Nothing a desktop names outside the roots is
// listed or used as a project folder.
namespace korvaled::services::directories {

inline constexpr std::size_t kListingLimit = 2000;

// The canonical folders named by KORVALE_SERVER_RUNNABLE_ROOTS (split at
// ":"; set but empty means none), else HOME; relative, empty and missing
// candidates are dropped. The values are handed in as the service read
// them at start; the disk is looked at anew on every call.
std::vector<std::filesystem::path> runnable_roots(const std::optional<std::string>& roots_variable,
                                                  const std::optional<std::string>& home);

// Whether `path` is a root or lies below one, by whole components.
bool inside(const std::filesystem::path& path, const std::vector<std::filesystem::path>& roots);

// The folders in the request's folder; a refusal is not_found with its reason
// ("outside the folders this host allows").
ports::PortResult<host_wire::directory::Listed> list(const host_wire::directory::List& request,
                                                     const std::vector<std::filesystem::path>& roots);

// The path as text for the desktop (invalid UTF-8 replaced).
std::string shown(const std::filesystem::path& path);

}  // namespace korvaled::services::directories

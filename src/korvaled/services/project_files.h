#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "files/files_error.h"
#include "host_wire/files.h"
#include "korvaled/ports/port_result.h"

// The host's answer to a desktop's project file request: the project folder
// the request names is resolved anew, must lie inside the runnable roots,
// and the request runs on the project file library. Every outcome is a
// reply; a reply never exceeds what one frame carries.
namespace korvaled::services::project_files {

inline constexpr std::size_t kTextLimit = 524'288;  // read, write, diff text and byte pieces
inline constexpr std::size_t kBadgeLimit = 5000;
inline constexpr std::size_t kReplyLimit = 1'040'384;

// `home` is HOME as the service read it at start (for "~" roots).
host_wire::files::Reply handle(host_wire::files::Request request, const std::vector<std::filesystem::path>& roots,
                               const std::optional<std::string>& home);

host_wire::files::Reply error(const files::FilesError& failure);

host_wire::files::Reply share(const std::filesystem::path& project, const std::string& upload, const std::string& name,
                              std::uint64_t offset, const std::string& data, bool last);

// The project folder a request's `root` names, resolved and checked as for
// every request: its real path, or why it is refused (not_found).
ports::PortResult<std::filesystem::path> project_folder(const std::string& root,
                                                        const std::vector<std::filesystem::path>& roots,
                                                        const std::optional<std::string>& home);

// "~", "~/x" and "~//x" under `home`; anything else as it stands.
std::string expanded(const std::string& root, const std::optional<std::string>& home);

}  // namespace korvaled::services::project_files

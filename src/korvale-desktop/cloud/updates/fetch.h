#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "korvale-desktop/cloud/updates/state.h"

// Download and install of the offered release, on threads of their own
// ("update-download", "update-install"), which hold the state until they
// end; both report only through set_fetch.
namespace korvale_desktop::cloud::updates {

// Starts downloading `artifact` into "updates" of the data folder. Does
// nothing without a data folder, while a download or install runs, after an
// install, or when this version is already downloaded.
void start_fetch(Updates& updates, const std::string& version, const updater::Artifact& artifact);

// The download, to the end (the thread's body): Ready or Failed.
Fetch download(Updates& updates, const std::string& version, const updater::Artifact& artifact,
               const std::filesystem::path& folder);

// Hands a ready download to the installer. Success: the caller follows the
// install (watch it); a failure is also recorded in the fetch state.
std::expected<void, std::string> hand_over(Updates& updates);

// The install, to the end (the thread's body): Installed or Failed. A
// refusal by the system also turns in-place updating off for this version.
Fetch install_appimage(Updates& updates, const std::string& version, const std::filesystem::path& download,
                       const std::string& digest, const std::filesystem::path& target);

// 1 to 64 of ASCII letters, digits, "+", "-" and ".".
bool usable_version(std::string_view version);

}  // namespace korvale_desktop::cloud::updates

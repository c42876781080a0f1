#pragma once

#include <filesystem>
#include <optional>
#include <string>

// What self-update leaves for the next start: the outcome of the last
// install, and downloads that are of no use any more.
namespace korvale_desktop::cloud::updates {

// Reads and removes "update-result.json" of the data folder: "Korvale {} is
// installed." or "Korvale {} was not installed: {}"; none without one (or
// with one that does not read).
std::optional<std::string> after_start(const std::filesystem::path& state_root);

// In "updates", keeps only the downloads of versions newer than this one
// ("Korvale-{v}.AppImage" and the other systems' names) and removes the
// rest, folders whole.
void remove_installed_downloads(const std::filesystem::path& state_root);

}  // namespace korvale_desktop::cloud::updates

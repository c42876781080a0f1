#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// The identity of this desktop installation, kept in "desktop-id" in the
// state folder and given to host services. A call reads the file, or makes
// a new id ("desktop-" and the 32 hex digits of a random version-4 UUID)
// and writes it. Start-up asks once and hands the id down, so that one that
// could not be written is still the id of the whole run and hosts never
// see it change.
namespace korvale_desktop::workbench {

inline constexpr std::string_view kDesktopIdFile = "desktop-id";

// 1 to 64 bytes of A-Z, a-z, 0-9 and "-".
bool valid_desktop_id(std::string_view id);

std::string desktop_id(const std::filesystem::path& state_dir);

}  // namespace korvale_desktop::workbench

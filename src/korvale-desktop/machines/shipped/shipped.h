#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

// Where this build's own files sit beside the running program.
//
//   auto servers = shipped::shipped_dir("servers");   // <program folder>/servers
namespace korvale_desktop::machines::shipped {

// The folder of the running program (/proc/self/exe) joined with `name`;
// none when the program's path cannot be read or has no parent folder.
// Whether that folder exists is the caller's to find out.
std::optional<std::filesystem::path> shipped_dir(std::string_view name);

}  // namespace korvale_desktop::machines::shipped

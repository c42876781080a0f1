// Where a file or note node's files are read and written: the project
// folder on this computer, or a project folder on a host reached through
// that host's hub. Copies of a Source share the hub.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "korvale-desktop/machines/terminal_hub/host_calls_face.h"

namespace korvale_desktop::canvas::file_nodes {

struct Local {
  std::filesystem::path folder;
};

struct Host {
  std::string folder;  // the project folder as the host names it
  machines::terminal_hub::HostCalls hub;
};

using Source = std::variant<Local, Host>;

// What a file holds, judged by its name alone.
enum class MediaKind : std::uint8_t { Image, Binary, Text };

// By the lower-cased extension after the last "." of the last path
// component ("/" and "\" both separate); no extension is Text.
MediaKind media_kind(std::string_view path);

}  // namespace korvale_desktop::canvas::file_nodes

#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "platform/sys/error.h"

namespace korvale_desktop::desk::data_move {

// "korvale-{uid}" in `temp_dir`, made 0700 when missing. Refused when it is
// a link, no folder, another user's, or open to others (a folder of ours
// that is open is closed again): a shared temporary folder must not let
// another user read or plant the mover's logs. The error names the folder
// and what is wrong with it, with the errno behind it.
std::expected<std::filesystem::path, sys::Error> private_temp_folder(const std::filesystem::path& temp_dir);

}  // namespace korvale_desktop::desk::data_move

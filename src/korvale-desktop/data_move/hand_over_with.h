#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "store/paths.h"

namespace korvale_desktop::data_move {

// `hand_over` with the mover's program given, or the text of the failure to
// find it; `hand_over` passes this very program. Tests start a stand-in.
std::expected<void, std::string> hand_over_with(const store::StateRoot& root, const std::filesystem::path& target,
                                                const std::expected<std::filesystem::path, std::string>& program);

}  // namespace korvale_desktop::data_move

#pragma once

#include <filesystem>
#include <system_error>

namespace layers {

// Whether anything is at the path, a link followed; a path that cannot be
// looked at counts as taken, so nothing is ever made or removed there
// blindly.
inline bool something_at(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec) || ec;
}

}  // namespace layers

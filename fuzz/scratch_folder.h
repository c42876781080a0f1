// A private folder for targets whose reader takes a path, emptied before
// each input so one input's files never meet the next one's.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "test_support/test_support.h"

namespace fuzz {

inline const std::filesystem::path& empty_scratch_folder() {
  static test_support::TempDir folder;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path(), ec)) {
    std::filesystem::remove_all(entry.path(), ec);
  }
  return folder.path();
}

// Whether some file directly in `folder` holds exactly `bytes`: a reader
// that moves or replaces a file it cannot use must leave its bytes somewhere.
inline bool some_file_holds(const std::filesystem::path& folder, std::string_view bytes) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    if (!entry.is_regular_file(ec)) continue;
    auto held = test_support::read_file(entry.path());
    if (held && *held == bytes) return true;
  }
  return false;
}

}  // namespace fuzz

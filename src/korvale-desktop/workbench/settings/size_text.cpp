/*
 * Turns byte counts into short text in steps of 1024, and joins one with a number of files.
 */
#include "korvale-desktop/workbench/settings/size_text.h"

#include <fmt/format.h>

namespace korvale_desktop::workbench::settings {

std::string size_text(std::uint64_t bytes) {
  if (bytes < 1024) return fmt::format("{} bytes", bytes);
  static constexpr const char* kUnits[] = {"KB", "MB", "GB"};
  double value = static_cast<double>(bytes) / 1024;
  size_t unit = 0;
  // Stops at GB, so 2048 GB stays 2048 GB.
  while (value >= 1024 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  // 1536 bytes give 1.5 KB; 10240 give 10 KB.
  if (value < 10) return fmt::format("{:.1f} {}", value, kUnits[unit]);
  return fmt::format("{:.0f} {}", value, kUnits[unit]);
}

std::string data_size_text(std::uint64_t entries, std::uint64_t bytes) {
  return fmt::format("{} in {} files", size_text(bytes), entries);
}

}  // namespace korvale_desktop::workbench::settings

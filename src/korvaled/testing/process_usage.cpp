#include "korvaled/testing/process_usage.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace korvaled::testing {

namespace {

size_t entries_in(const std::filesystem::path& folder) {
  size_t count = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    ++count;
  }
  return count;
}

}  // namespace

size_t open_descriptors(pid_t pid) { return entries_in("/proc/" + std::to_string(pid) + "/fd"); }

size_t thread_count(pid_t pid) { return entries_in("/proc/" + std::to_string(pid) + "/task"); }

size_t status_kib(pid_t pid, std::string_view field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
      return std::strtoull(line.c_str() + field.size() + 1, nullptr, 10);
    }
  }
  return 0;
}

void small_quarantine(ServiceOptions& options) {
  // Without the sanitizer the variable is read by nobody.
  const char* given = std::getenv("ASAN_OPTIONS");
  options.env["ASAN_OPTIONS"] = std::string(given != nullptr ? given : "") + ":quarantine_size_mb=8";
}

}  // namespace korvaled::testing

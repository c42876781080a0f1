// Any byte sequence as an ignore file, and each of its lines as a path to
// judge. Reading never fails, and judging ends on any pattern.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/ignore/glob.h"
#include "platform/ignore/ignore_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto file = ignore::IgnoreFile::parse(bytes);
  std::size_t start = 0;
  int judged = 0;
  while (start < bytes.size() && judged < 64) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    const std::string_view line = bytes.substr(start, end - start);
    (void)file.verdict(line, judged % 2 == 0);
    for (const auto& pattern : file.patterns()) (void)ignore::glob::matches(pattern.glob, line, true);
    start = end + 1;
    ++judged;
  }
  return 0;
}

#pragma once

// The agent programs' recorded screens (testdata/README.md), for the
// attention tests: a recording's file, read whole.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace attention::testing {

inline std::filesystem::path testdata(const std::string& name) {
  const char* source = std::getenv("KORVALE_TEST_SOURCE_DIR");
  const std::filesystem::path root = source != nullptr ? source : std::filesystem::current_path();
  return root / "src" / "attention" / "testdata" / name;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

}  // namespace attention::testing

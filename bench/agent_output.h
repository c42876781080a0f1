#pragma once

// A large file of what agents print (lines of words, some coloured), for
// the benchmarks that push terminal output through the system. Made once per
// process in a temporary folder that is removed at exit.

#include <stdlib.h>

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace bench_support {

inline constexpr size_t kAgentOutputBytes = 100u * 1000u * 1000u;

inline const std::string& agent_output_file() {
  static const std::string path = [] {
    std::string dir = (std::filesystem::temp_directory_path() / "korvale-bench-XXXXXX").string();
    if (::mkdtemp(dir.data()) == nullptr) std::abort();
    const std::string file = dir + "/output.txt";
    std::ofstream out(file, std::ios::binary);
    std::mt19937 random(7);
    const char* words[] = {"build",
                           "test",
                           "passed",
                           "src/korvaled/ring.cpp",
                           "warning:",
                           "0x7ffd",
                           "done",
                           "the",
                           "a",
                           "terminal",
                           "output",
                           "\x1b[32mok\x1b[0m",
                           "\x1b[1;31merror\x1b[0m",
                           "{\"k\":1}"};
    size_t written = 0;
    std::string line;
    while (written < kAgentOutputBytes) {
      line.clear();
      while (line.size() < 72) {
        line += words[random() % std::size(words)];
        line += ' ';
      }
      line += '\n';
      out << line;
      written += line.size();
    }
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(std::filesystem::path(agent_output_file()).parent_path(), ignored);
    });
    return file;
  }();
  return path;
}

}  // namespace bench_support

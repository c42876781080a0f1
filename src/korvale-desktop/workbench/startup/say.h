#pragma once

#include <cstdio>
#include <string_view>

// A line for the terminal start-up ran from, before (or without) a window
// to show it in.
namespace korvale_desktop::workbench::startup {

inline void say(std::string_view line) {
  std::fprintf(stderr, "korvale-desktop: %.*s\n", static_cast<int>(line.size()), line.data());
  std::fflush(stderr);
}

}  // namespace korvale_desktop::workbench::startup

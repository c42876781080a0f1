#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "usage_stats/facts/kinds.h"

// What the statistics know they miss, so that figures are shown with it.
namespace usage_db {

// A project folder used by two or more projects: calls there from sessions
// not started in a Korvale terminal cannot be given to one of them.
struct SharedRoot {
  std::string root;                 // the folder as first stored
  std::vector<std::string> names;   // the projects' names, byte order
  friend bool operator==(const SharedRoot&, const SharedRoot&) = default;
};

struct Coverage {
  std::vector<usage_stats::facts::Gap> gaps;  // by from_ms, then key
  std::vector<std::string> logs_off;          // hosts that read no agent logs
  std::vector<SharedRoot> shared_roots;       // by folder key
  uint64_t late_calls = 0;      // arrived after their time was rolled up
  uint64_t unchecked_runs = 0;  // Claude Code runs the last full pass could not check
  friend bool operator==(const Coverage&, const Coverage&) = default;
};

}  // namespace usage_db

#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "one_run.h"

// A test program run whole: every test in one process in a shuffled order,
// the tests a crash or a hang kept from running run in a further process,
// and each test that failed run again alone, to tell a test that leans on
// what another left from one that fails by itself.
namespace run_whole {

struct WholePlan {
  std::vector<std::string> argv;  // the program and the arguments it is given always
  unsigned seed = 1;
  std::chrono::seconds test_timeout{300};
  std::chrono::milliseconds grace{5000};
  int log_fd = -1;
  // At most this many failed tests are run again alone.
  size_t alone_limit = 10;
};

struct Alone {
  std::string test;
  RunResult run;
  bool passed() const {
    return run.status.success() && !run.hung_outside && run.failed.empty() && !run.unfinished && run.left.empty();
  }
};

struct Whole {
  std::optional<std::string> list_error;
  size_t listed = 0;  // the tests that run (disabled ones aside)
  std::vector<RunResult> runs;  // the whole run, then any further ones
  std::vector<Alone> alone;
  size_t not_run_alone = 0;  // failed tests past the limit
};

Whole run_whole(const WholePlan& plan);

// Whether everything passed and nothing was left running.
bool passed(const Whole& whole);

// The report: each failed test's output, then one line per finding, each
// naming the program, the seed and the test.
std::string report(const WholePlan& plan, const Whole& whole);

}  // namespace run_whole

#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/sys/command.h"
#include "processes.h"

// One process of a test program, watched test by test: what each test
// said, a test that ran past its time (the process is then ended), how the
// process ended and what it left running.
namespace run_whole {

struct RunPlan {
  std::vector<std::string> argv;  // the program and all its arguments
  std::chrono::seconds test_timeout{300};
  // How long what the program left may take to end on its own once the
  // program has ended.
  std::chrono::milliseconds grace{5000};
  int log_fd = -1;  // the whole output is copied here, when valid
};

// A process still running once the program had ended and the grace passed
// (it was ended then), with when it started among the tests.
struct Leftover {
  Process process;
  std::string started;  // "in Suite.Name", "before any test began"
};

struct RunResult {
  std::vector<std::string> started;  // in the order they ran
  std::vector<std::string> failed;
  std::map<std::string, std::string> output_of;  // each failed test's own lines
  // The test that had begun and not ended when the process ended.
  std::optional<std::string> unfinished;
  bool timed_out = false;  // `unfinished` ran past the test time limit
  // Silent that long outside any test (a suite's set-up, the program's end),
  // and ended.
  bool hung_outside = false;
  std::optional<std::string> start_error;  // the program did not start
  sys::ExitStatus status;
  std::vector<Leftover> left;
  std::string tail;  // the last lines written outside any test
};

RunResult run_once(const RunPlan& plan);

// Asked from a signal handler: the program that runs is ended at once and
// no further one starts.
void request_stop();
bool stop_requested();

// "exit code 1", "signal 6 (Aborted)".
std::string status_text(const sys::ExitStatus& status);

}  // namespace run_whole

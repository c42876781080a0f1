#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sys/fd.h"

// The steps every child we start shares, whatever it is given for its
// standard streams or terminal: a program prepared before fork, a fork with
// every signal blocked, the child's async-signal-safe way to exec (or report
// why it could not), and the parent's reading of that report.
namespace sys::fork_exec {

// Descriptors a child moves things to before placing them, so that no dup2
// overwrites one still to be placed.
inline constexpr int kScratchFdFloor = 10;

// A program and its environment as the child needs them: built before fork,
// so that the child itself neither allocates nor locks.
class Program {
 public:
  // `argv[0]` is the name the program sees; `program` is what is looked up:
  // a name with a slash is used as it is, others are tried in each entry of
  // `path` (an empty entry meaning the working directory), as execvp does.
  Program(const std::string& program, std::vector<std::string> argv, std::vector<std::string> env,
          std::optional<std::string_view> path);
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  char* const* argv() const { return argv_.data(); }
  char* const* envp() const { return envp_.data(); }
  const std::vector<const char*>& candidates() const { return candidates_; }

 private:
  std::vector<std::string> argv_strings_;
  std::vector<std::string> env_strings_;
  std::vector<std::string> candidate_strings_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
  std::vector<const char*> candidates_;
};

// The places `program` is tried, in order.
std::vector<std::string> candidates(const std::string& program, std::optional<std::string_view> path);

// Why a child could not exec: the caller's own step number and the errno.
struct Failure {
  int stage;
  int code;
};

// ---- in the child, between fork and exec: async-signal-safe calls only ----

// Puts every signal's disposition back to the default (signals stay blocked
// until exec, as fork_child left them).
void reset_signals();

// A copy of the report pipe's write end above the scratch floor, so placing
// standard streams cannot overwrite it; exits the child when it cannot.
int move_report_fd(int report_fd);

[[noreturn]] void fail(int report_fd, int stage, int code);

// Closes every other descriptor from `first_closed` up (those below it are
// the child's), unblocks signals and tries each candidate in turn; reports
// `exec_stage` with the most telling errno when none runs.
[[noreturn]] void exec(const Program& program, int report_fd, int exec_stage, int first_closed = 3);

// ---- in the parent ----

// Forks with every signal blocked, so no handler of ours runs in the child
// before it has reset them. The child runs `child(arg)`, which never returns.
Result<pid_t> fork_child(void (*child)(const void*), const void* arg);

// Waits for the child's report after fork (close the write end first):
// nothing once the exec has happened, the failure otherwise.
Result<std::optional<Failure>> read_failure(int report_read_fd);

// Waits for a child that failed to start, so it leaves no zombie.
void reap(pid_t pid);

}  // namespace sys::fork_exec

/*
 * Runs a command through popen, reads its output until fread returns 0, then keeps the status
 * pclose gives.
 */
#include "platform/sys/shell_output.h"

#include <stdio.h>
#include <sys/wait.h>

namespace sys {

// -1 is no wait status, so it is ruled out before the macros decode it.
bool ShellRun::exited_with(int code) const { return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == code; }

std::optional<ShellRun> shell_output(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  ShellRun run;
  char buffer[4096];
  while (size_t n = ::fread(buffer, 1, sizeof buffer, pipe)) run.output.append(buffer, n);
  run.status = ::pclose(pipe);
  return run;
}

}  // namespace sys

#pragma once

#include <optional>
#include <string>

// A shell command line run to its end for what it prints: the one place that
// uses popen. The caller quotes every word it puts in the line.
//
//   auto run = sys::shell_output("zenity --file-selection 2>/dev/null");
//   if (run && run->exited_with(0)) use(run->output);
namespace sys {

struct ShellRun {
  // All the command wrote on its standard output.
  std::string output;
  // The wait status (as from waitpid), or -1 when it could not be had.
  int status = -1;

  // Whether the shell ended by exiting with `code`.
  bool exited_with(int code) const;
};

// Runs `command` with /bin/sh -c; nothing when the shell could not be started.
std::optional<ShellRun> shell_output(const std::string& command);

}  // namespace sys

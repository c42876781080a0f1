#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "korvale-cli/environment.h"
#include "korvale-cli/failure.h"
#include "korvale-cli/transport/clock.h"

// What one invocation of the tool may touch besides its arguments and the
// bridge: the environment taken at start, standard input, notices on
// standard error and the clock. main() fills it with the process's own;
// tests give their own.
namespace korvale_cli {

// Every verb body ends in its output text or a failure; only the entry
// turns them into output and exit statuses.
using Outcome = std::expected<std::string, Failure>;

struct Tool {
  Environment env;
  // The whole of standard input as text, or the system's error text.
  std::function<std::expected<std::string, std::string>()> read_stdin;
  // Writes to standard error in one write, so lines of several threads
  // never mix.
  std::function<void(std::string_view)> write_err;
  // Writes to standard output now; false when it did not all go out (the
  // reader went away, or the system refused): a verb that hands something
  // on only once it is out asks this itself.
  std::function<bool(std::string_view)> write_out;
  Clock* clock = &system_clock();
  // The process id that request ids, keys and file names carry.
  long pid = 0;

  // A notice that does not change the outcome: "korvale: ", the text and a
  // line feed on standard error.
  void notice(std::string_view text) const;

  // The process's own streams, clock and id, with `env`.
  static Tool for_process(Environment env);
};

}  // namespace korvale_cli

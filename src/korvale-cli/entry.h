#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "korvale-cli/tool.h"

// The tool's entry: the mode (askpass when KORVALE_ASKPASS_SOCKET is set),
// the verb (a row of the table in reference.h), and the one place where
// outcomes become output and exit statuses: success writes the text to
// standard output (status 0, also when the reader closed it early), failure
// writes "korvale: <message>" to standard error (status 2, or 3 for an ask
// that ended while its task stays open).
namespace korvale_cli {

inline constexpr int kFailedStatus = 2;
// The recipient left off the task without a result (it stopped, was
// interrupted, or is at a usage limit): the task stays open, and its result
// can still come.
inline constexpr int kTaskOpenStatus = 3;

// Writes output; false on a failure other than a closed reader, with the
// system's text in `error`.
using OutputWriter = std::function<bool(std::string_view bytes, std::string& error)>;

// Runs the arguments after the program name; gives the exit status.
int main(const std::vector<std::string>& args, Tool& tool, const OutputWriter& out);

// The process's standard output.
bool write_stdout(std::string_view bytes, std::string& error);

}  // namespace korvale_cli

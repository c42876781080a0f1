#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pty::shell {

struct Program {
  std::string program;
  std::vector<std::string> args;
  // Started as a login shell: argument zero is the program's file name
  // after a "-".
  bool login = false;
  friend bool operator==(const Program&, const Program&) = default;
};

// The program a terminal without one runs instead of the login shell, from
// the value of KORVALE_SHELL (nullptr: unset): trimmed, taken whole (not
// split into words), without arguments; absent when unset, not UTF-8, or
// blank. It is started as a plain program, not as a login shell.
std::optional<Program> shell_from(const char* value);

}  // namespace pty::shell

#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/sys/error.h"
#include "platform/sys/fd.h"

// The pseudo-terminal facility under a session: open a pair, start a child
// on the slave end as the leader of a new session and process group, wait
// for it, resize, signal it.
namespace pty::native {

struct Pair {
  sys::Fd master;
  sys::Fd slave;
};

// A pair of `rows` by `cols` cells (pixel sizes 0). Both ends close on exec.
sys::Result<Pair> open_pair(std::uint16_t rows, std::uint16_t cols);

sys::Result<void> resize(int master, std::uint16_t rows, std::uint16_t cols);

// The process group that holds the terminal's foreground.
sys::Result<pid_t> foreground_group(int master);

using Environment = std::map<std::string, std::string>;

// The user's login shell and home folder from the password database (SHELL
// and HOME of `inherited`, the environment the service started with, then
// /bin/sh and /, when it has none).
struct Account {
  std::string shell;
  std::string home;
};
Account account(const Environment& inherited);

// `inherited` with SHELL set to the user's login shell.
Environment base_environment(const Environment& inherited);

struct CommandLine {
  // Absent: the user's login shell, started as a login shell.
  std::optional<std::string> program;
  std::vector<std::string> args;
  // The program is started as a login shell: "-" before its file name in
  // argument zero (always so for the user's login shell).
  bool login = false;
  // Used when it names an existing folder; otherwise the home folder.
  std::optional<std::string> cwd;
  Environment env;
};

struct Child {
  pid_t pid = -1;
  sys::Fd pidfd;  // invalid when the kernel gives none
};

// Starts the command with the slave end as its controlling terminal and
// standard streams. A bare program name is looked up in the PATH of `env`.
// Failures before the program runs come back as an error text, and that
// child has been reaped.
sys::Result<Child> spawn(const CommandLine& command, int slave);

struct Exit {
  std::uint32_t code = 0;  // a death by signal reports 1
  bool signaled = false;
};
// Waits for this one child (never any other) and reaps it.
sys::Result<Exit> wait(pid_t pid);
// Reaps this one child if it has ended; nothing while it runs.
sys::Result<std::optional<Exit>> wait_now(pid_t pid);

// Sends `sig` to the child alone. Through its pidfd when there is one, so a
// reaped child's reused pid is never hit (ESRCH instead).
sys::Result<void> signal(const Child& child, int sig);

// What releasing the writer sends: a line feed and the terminal's current
// end-of-file character, so the child sees the end of its input.
void send_end_of_input(int master);

}  // namespace pty::native

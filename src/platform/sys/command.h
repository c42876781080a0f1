#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

// What to run and what came out: the plain data of spawn.h and process.h.
namespace sys {

enum class StdinMode {
  Null,  // /dev/null
  Fd,    // Command::stdin_fd, borrowed (dup'ed into the child)
  Pipe,  // a pipe: Child::take_stdin(), or Command::stdin_data with run()
};

enum class OutputMode {
  Capture,  // read on a thread of its own into Output
  Null,     // /dev/null
  Inherit,  // this process's own stdout / stderr
  Fd,       // Command::stdout_fd / stderr_fd, borrowed (dup'ed into the child)
};

enum class ProcessGroup {
  Inherit,     // stays in our process group
  NewGroup,    // setpgid(0, 0): its own group, same session
  NewSession,  // setsid(): own session and group, no controlling terminal
};

// How often Command::timeout_paused is asked.
inline constexpr std::chrono::milliseconds kPausedLook{20};

struct Command {
  // A name without '/' is looked up in the PATH of the child's environment
  // (or "/usr/local/bin:/usr/bin:/bin" when it has none). argv[0] is `program`.
  std::string program;
  std::vector<std::string> args;

  // The environment is this process's own (inherit_env) or empty, then
  // env_remove names are dropped, then `env` entries set (overriding).
  bool inherit_env = true;
  std::map<std::string, std::string> env;
  std::vector<std::string> env_remove;

  std::optional<std::string> cwd;
  ProcessGroup group = ProcessGroup::Inherit;
  // The file mode creation mask of the child; none keeps ours.
  std::optional<unsigned> umask;
  // Borrowed descriptors placed at 3, 4, ... in the child (at most 4), for
  // programs that talk over numbered descriptors. One may appear twice.
  std::vector<int> extra_fds;
  // Where the child and all it starts live, so that all of it can be ended
  // at once (descendants.h makes these): a cgroup's "cgroup.procs" opened
  // for writing, which the child joins before anything else runs; or a PID
  // namespace of its own for the program, where everything ends when the
  // child is killed or the program ends.
  int cgroup_procs_fd = -1;
  bool own_pid_namespace = false;

  StdinMode stdin_mode = StdinMode::Null;
  int stdin_fd = -1;
  // Written by run() through the pipe when stdin_mode is Pipe, then closed.
  std::string stdin_data;

  OutputMode stdout_mode = OutputMode::Capture;
  OutputMode stderr_mode = OutputMode::Capture;
  // For OutputMode::Fd: a log file, say. Both may name the same descriptor.
  int stdout_fd = -1;
  int stderr_fd = -1;
  // Bytes kept per captured stream; the rest is read and dropped.
  size_t output_cap = std::numeric_limits<size_t>::max();
  // Standard error's own cap, where it differs from output_cap.
  std::optional<size_t> stderr_cap;
  // A stream that passes its cap ends the child instead (killed with its
  // whole group when it has one of its own); its *_truncated flag is set.
  bool kill_past_cap = false;

  // Measured from the start. On expiry the child is killed (with its whole
  // group when it has one of its own) and Output::timed_out is set.
  std::optional<std::chrono::milliseconds> timeout;
  // While this answers true the time limit stands still (a prompt waits for
  // the user, say). Asked about every kPausedLook from the thread that
  // watches the child, for as long as the child runs.
  std::function<bool()> timeout_paused;
};

struct ExitStatus {
  int code = -1;   // exit status when the child exited normally, else -1
  int signal = 0;  // the signal that ended it, else 0
  bool core_dumped = false;  // with `signal`: the system wrote a core file

  bool exited() const { return signal == 0 && code >= 0; }
  bool success() const { return signal == 0 && code == 0; }
  friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};

struct Output {
  ExitStatus status;
  std::string stdout_data;
  std::string stderr_data;
  bool timed_out = false;
  bool stdout_truncated = false;
  bool stderr_truncated = false;
};

}  // namespace sys

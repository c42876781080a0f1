#include "platform/sys/process.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <system_error>

#include "platform/errors/try.h"
#include "platform/sys/pidfd.h"
#include "platform/sys/sigpipe_guard.h"
#include "platform/sys/spawn.h"

namespace sys {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kReadChunk = 64 * 1024;
// After a stop request a reader takes what is already buffered, but no more
// than this many chunks: a writer that never pauses must not keep it busy.
constexpr int kMaxDrainChunks = 64;
// Without a pidfd, a time limit is watched by polling at this interval.
constexpr auto kPollInterval = std::chrono::milliseconds(10);

struct Capture {
  std::string data;
  bool truncated = false;
};

Result<Fd> make_event() {
  const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return std::unexpected(Error::last("eventfd"));
  return Fd(fd);
}

void raise_event(int fd) {
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t ignored = ::write(fd, &one, sizeof one);
}

int poll_ms_until(std::optional<Clock::time_point> deadline) {
  if (!deadline) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
}

ExitStatus decode_status(int raw) {
  ExitStatus status;
  if (WIFEXITED(raw)) status.code = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) {
    status.signal = WTERMSIG(raw);
    status.core_dumped = WCOREDUMP(raw);
  }
  return status;
}

}  // namespace

struct ChildState {
  pid_t pid = -1;
  Fd pidfd;
  bool own_group = false;
  size_t out_cap = 0;
  size_t err_cap = 0;
  bool kill_past_cap = false;
  std::optional<Clock::time_point> deadline;
  std::function<bool()> paused;  // the deadline stands still while it answers true
  Clock::time_point last_look;   // when `paused` was last asked
  Fd stop_readers;  // eventfd: raised when the readers must finish
  Fd let_go;        // eventfd: raised when the waiter must stop watching

  std::mutex mutex;
  std::condition_variable changed;
  bool reaped = false;
  ExitStatus status;
  std::optional<Error> wait_error;
  bool timed_out = false;
  bool stopping = false;  // the handle is being destroyed
  bool detached = false;
  int readers_running = 0;
  bool done = false;
  bool output_taken = false;
  Capture out;
  Capture err;

  // Caller holds `mutex`. Never signals a reaped pid: it may belong to
  // somebody else by now.
  int signal_child(int sig) {
    if (reaped) return ESRCH;
    if (pidfd.valid()) {
      if (auto sent = pidfd_send_signal(pidfd.get(), sig); !sent) return sent.error().code();
      return 0;
    }
    return ::kill(pid, sig) == 0 ? 0 : errno;
  }

  // Caller holds `mutex`.
  void kill_all() {
    // The child first: it may have left its group by setsid() of its own.
    signal_child(SIGKILL);
    if (own_group) ::killpg(pid, SIGKILL);
  }

  void append(Capture& capture, size_t cap, std::string_view bytes) {
    std::lock_guard lock(mutex);
    if (detached) return;
    const size_t room = capture.data.size() < cap ? cap - capture.data.size() : 0;
    if (bytes.size() > room) {
      if (kill_past_cap && !capture.truncated) {
        kill_all();
        raise_event(stop_readers.get());
      }
      capture.truncated = true;
      bytes = bytes.substr(0, room);
    }
    capture.data.append(bytes);
  }

  void read_stream(Fd fd, Capture& capture, size_t cap) {
    (void)set_nonblocking(fd.get());
    char buffer[kReadChunk];
    bool stop_seen = false;
    int drain_left = kMaxDrainChunks;
    for (;;) {
      if (!stop_seen) {
        pollfd entries[2] = {{fd.get(), POLLIN, 0}, {stop_readers.get(), POLLIN, 0}};
        if (::poll(entries, 2, -1) < 0) {
          if (errno == EINTR) continue;
          break;
        }
        stop_seen = (entries[1].revents & POLLIN) != 0;
      }
      if (stop_seen && drain_left-- <= 0) break;
      const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
      if (n > 0) {
        append(capture, cap, std::string_view(buffer, static_cast<size_t>(n)));
      } else if (n == 0) {
        break;
      } else if (errno == EAGAIN) {
        if (stop_seen) break;
      } else if (errno != EINTR) {
        break;
      }
    }
    std::lock_guard lock(mutex);
    --readers_running;
    changed.notify_all();
  }

  // Raised `let_go`: true once, then the watching ends.
  bool let_go_now() const {
    pollfd entry{let_go.get(), POLLIN, 0};
    return ::poll(&entry, 1, 0) > 0;
  }

  // How long one look at the child may wait: up to the deadline, and no
  // longer than kPausedLook while the deadline may stand still.
  int look_ms() const {
    const int until = poll_ms_until(deadline);
    if (!paused || !deadline) return until;
    return std::min(until, static_cast<int>(kPausedLook.count()));
  }

  // Moves the deadline on by the time spent paused since the last look.
  void follow_pause() {
    if (!paused || !deadline) return;
    const auto now = Clock::now();
    if (paused() && now > last_look) *deadline += now - last_look;
    last_look = now;
  }

  bool past_deadline() const { return deadline && Clock::now() >= *deadline; }

  // Blocks until the child has exited, killing it once the deadline passes;
  // false when the handle lets go of it first. Leaves the child unreaped so
  // that its pid stays ours until reap().
  bool await_exit() {
    if (pidfd.valid()) {
      for (;;) {
        pollfd ready[2] = {{pidfd.get(), POLLIN, 0}, {let_go.get(), POLLIN, 0}};
        const int n = ::poll(ready, 2, look_ms());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;  // fall back to waitid below
        if ((ready[0].revents & POLLIN) != 0) return true;
        if (ready[1].revents != 0) return false;
        follow_pause();
        if (past_deadline()) expire();
      }
    }
    // Without a pidfd: looked at every kPollInterval.
    for (;;) {
      siginfo_t info{};
      const int r = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | WNOHANG);
      if (r < 0 && errno != EINTR) return true;  // reap() reports it
      if (r == 0 && info.si_pid == pid) return true;
      if (let_go_now()) return false;
      follow_pause();
      if (past_deadline()) expire();
      std::this_thread::sleep_for(kPollInterval);
    }
  }

  void expire() {
    std::lock_guard lock(mutex);
    timed_out = true;
    deadline.reset();
    kill_all();
  }

  void reap() {
    std::lock_guard lock(mutex);
    int raw = 0;
    pid_t r;
    while ((r = ::waitpid(pid, &raw, 0)) < 0 && errno == EINTR) {
    }
    if (r < 0) {
      wait_error = Error::last("waitpid");
    } else {
      status = decode_status(raw);
    }
    reaped = true;
    changed.notify_all();
  }

  void watch() {
    if (!await_exit()) {
      // Let go: the child runs on unwatched; its readers were told to end.
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return readers_running == 0; });
      done = true;
      changed.notify_all();
      return;
    }
    reap();
    std::unique_lock lock(mutex);
    auto readers_finished = [&] { return readers_running == 0 || stopping; };
    if (deadline) {
      if (!changed.wait_until(lock, *deadline, readers_finished)) {
        // The child is gone but something it started still holds the output
        // open past the time limit.
        timed_out = true;
        if (own_group) ::killpg(pid, SIGKILL);
        raise_event(stop_readers.get());
      }
    } else if (timed_out) {
      // Killed at its deadline: what is still writing is not worth waiting for.
      raise_event(stop_readers.get());
    }
    changed.wait(lock, [&] { return readers_running == 0; });
    done = true;
    changed.notify_all();
  }

  Result<Output> result() {
    if (wait_error) return std::unexpected(*wait_error);
    Output output;
    output.status = status;
    output.timed_out = timed_out;
    output.stdout_truncated = out.truncated;
    output.stderr_truncated = err.truncated;
    if (!output_taken) {
      output.stdout_data = std::move(out.data);
      output.stderr_data = std::move(err.data);
      output_taken = true;
    }
    return output;
  }
};

Result<Child> Child::spawn(const Command& command) {
  auto stop = TRY(make_event());
  auto let_go = TRY(make_event());
  auto spawned = TRY(spawn_process(command));

  Child child;
  auto state = std::make_shared<ChildState>();
  state->pid = spawned.pid;
  state->pidfd = std::move(spawned.pidfd);
  state->own_group = command.group != ProcessGroup::Inherit;
  state->out_cap = command.output_cap;
  state->err_cap = command.stderr_cap.value_or(command.output_cap);
  state->kill_past_cap = command.kill_past_cap;
  if (command.timeout) state->deadline = Clock::now() + *command.timeout;
  state->paused = command.timeout_paused;
  state->last_look = Clock::now();
  state->stop_readers = std::move(stop);
  state->let_go = std::move(let_go);
  state->readers_running = (spawned.stdout_pipe.valid() ? 1 : 0) + (spawned.stderr_pipe.valid() ? 1 : 0);

  child.state_ = state;
  child.stdin_pipe_ = std::move(spawned.stdin_pipe);
  int readers_not_started = state->readers_running;
  try {
    if (spawned.stdout_pipe.valid()) {
      child.stdout_reader_ = std::thread([state, fd = std::move(spawned.stdout_pipe)]() mutable {
        state->read_stream(std::move(fd), state->out, state->out_cap);
      });
      --readers_not_started;
    }
    if (spawned.stderr_pipe.valid()) {
      child.stderr_reader_ = std::thread([state, fd = std::move(spawned.stderr_pipe)]() mutable {
        state->read_stream(std::move(fd), state->err, state->err_cap);
      });
      --readers_not_started;
    }
    child.waiter_ = std::thread([state] { state->watch(); });
  } catch (const std::system_error& error) {
    // Out of threads: end the child rather than leave it unwatched.
    {
      std::lock_guard lock(state->mutex);
      state->readers_running -= readers_not_started;
      state->kill_all();
      raise_event(state->stop_readers.get());
    }
    if (!child.waiter_.joinable()) {
      state->reap();
      std::lock_guard lock(state->mutex);
      state->done = true;
    }
    return std::unexpected(Error(error.code().value(), "start child threads"));
  }
  return child;
}

Child::Child(Child&&) noexcept = default;

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    Child replaced(std::move(*this));  // ends the child this handle had
    state_ = std::move(other.state_);
    stdout_reader_ = std::move(other.stdout_reader_);
    stderr_reader_ = std::move(other.stderr_reader_);
    waiter_ = std::move(other.waiter_);
    stdin_pipe_ = std::move(other.stdin_pipe_);
  }
  return *this;
}

Child::~Child() {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->detached && !state_->done) {
      state_->stopping = true;
      state_->kill_all();
      raise_event(state_->stop_readers.get());
      state_->changed.notify_all();
    }
  }
  join_threads();
}

void Child::join_threads() {
  for (std::thread* thread : {&stdout_reader_, &stderr_reader_, &waiter_}) {
    if (thread->joinable()) thread->join();
  }
}

pid_t Child::pid() const { return state_->pid; }
int Child::pidfd() const { return state_->pidfd.get(); }
bool Child::has_own_group() const { return state_->own_group; }

Fd Child::take_stdin() { return std::move(stdin_pipe_); }

Result<Output> Child::wait() {
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, [&] { return state_->done; });
  return state_->result();
}

Result<std::optional<Output>> Child::wait_for(std::chrono::milliseconds timeout) {
  std::unique_lock lock(state_->mutex);
  if (!state_->changed.wait_for(lock, timeout, [&] { return state_->done; })) return std::optional<Output>();
  auto output = TRY(state_->result());
  return std::optional<Output>(std::move(output));
}

std::optional<ExitStatus> Child::exit_status() const {
  std::lock_guard lock(state_->mutex);
  if (!state_->reaped || state_->wait_error) return std::nullopt;
  return state_->status;
}

bool Child::timed_out() const {
  std::lock_guard lock(state_->mutex);
  return state_->timed_out;
}

Result<void> Child::kill() {
  std::lock_guard lock(state_->mutex);
  const int child_error = state_->signal_child(SIGKILL);
  if (child_error != 0 && child_error != ESRCH) return std::unexpected(Error(child_error, "kill"));
  if (state_->own_group && ::killpg(state_->pid, SIGKILL) != 0 && errno != ESRCH) {
    return std::unexpected(Error::last("killpg"));
  }
  return {};
}

Result<void> Child::signal(int sig) {
  std::lock_guard lock(state_->mutex);
  const int error = state_->signal_child(sig);
  if (error != 0) return std::unexpected(Error(error, "kill"));
  return {};
}

Result<void> Child::signal_group(int sig) {
  if (!state_->own_group) return std::unexpected(Error(EINVAL, "killpg (the child has no process group of its own)"));
  if (::killpg(state_->pid, sig) != 0) return std::unexpected(Error::last("killpg"));
  return {};
}

void Child::release() {
  {
    std::lock_guard lock(state_->mutex);
    raise_event(state_->let_go.get());
    raise_event(state_->stop_readers.get());
    state_->changed.notify_all();
  }
  join_threads();
  state_.reset();
  stdin_pipe_.reset();
}

void Child::run_on() {
  {
    std::lock_guard lock(state_->mutex);
    state_->detached = true;
    state_->out.data.clear();
    state_->err.data.clear();
  }
  for (std::thread* thread : {&stdout_reader_, &stderr_reader_, &waiter_}) {
    // Detached: a child let run on keeps its reaper and readers until it ends, with no handle left to join them.
    if (thread->joinable()) thread->detach();
  }
  state_.reset();
  stdin_pipe_.reset();
}

namespace {

// Writes `data` to the child's stdin until done, the child stops reading, or
// `stop` is raised. Never blocks past `stop`: a grandchild may hold the pipe
// open without reading.
void feed_stdin(Fd fd, std::string_view data, int stop) {
  (void)set_nonblocking(fd.get());
  SigpipeGuard guard;
  while (!data.empty()) {
    pollfd entries[2] = {{fd.get(), POLLOUT, 0}, {stop, POLLIN, 0}};
    if (::poll(entries, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (entries[1].revents & POLLIN) return;
    const ssize_t n = ::write(fd.get(), data.data(), data.size());
    if (n > 0) {
      data.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
      if (errno == EPIPE) guard.note_epipe();
      return;
    }
  }
}

}  // namespace

Result<Output> run(const Command& command) {
  auto child = TRY(Child::spawn(command));
  Fd stdin_pipe = child.take_stdin();
  if (!stdin_pipe.valid()) return child.wait();

  auto stop = TRY(make_event());
  std::thread feeder;
  try {
    feeder = std::thread([fd = std::move(stdin_pipe), &command, stop_fd = stop.get()]() mutable {
      feed_stdin(std::move(fd), command.stdin_data, stop_fd);
    });
  } catch (const std::system_error& error) {
    return std::unexpected(Error(error.code().value(), "start stdin thread"));
  }
  auto output = child.wait();
  raise_event(stop.get());
  feeder.join();
  return output;
}

}  // namespace sys

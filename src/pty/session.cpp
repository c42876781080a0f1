#include "pty/session.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <string_view>
#include <system_error>
#include <thread>

#include "diag/logging.h"
#include "platform/sys/pidfd.h"
#include "platform/sys/thread_set.h"
#include "pty/shell.h"
#include "pty/start_files.h"

namespace pty {

namespace {

constexpr std::string_view kTarget = "pty";
using Clock = std::chrono::steady_clock;
// How often the exit's wait looks again at output the reader has not taken.
constexpr std::chrono::milliseconds kUnreadRecheck{10};

}  // namespace

struct Drain {
  bool handing = false;                   // the reader is inside the sink's output
  std::optional<Clock::time_point> last;  // when the latest output call returned
  bool done = false;                      // no more output will reach the sink
};

struct ExitInfo {
  std::uint32_t code = 0;
  bool success = false;
};

struct InputQueue {
  std::deque<InputItem> items;
  size_t bytes = 0;
  bool closed = false;
  // Why the input thread ended early; set together with `closed`.
  std::optional<sys::Error> broken;
};

struct Shared {
  std::mutex drain_mutex;
  std::condition_variable drained;
  Drain drain;

  std::mutex exit_mutex;
  std::optional<ExitInfo> exit;
  // Readable once the child has exited: wakes an input thread that waits
  // for room in a terminal nobody reads any more.
  sys::Fd exit_event;

  std::mutex input_mutex;
  std::condition_variable input_ready;
  // Raised when the input thread takes an item and when the queue closes.
  std::condition_variable input_room;
  InputQueue input;

  std::shared_ptr<const std::atomic<bool>> failing_writes;  // a test's fault, or null

  // Readable once the owner's SessionThreads stop: every wait here polls
  // them too (readers theirs, the others theirs).
  int readers_stop = -1;
  int others_stop = -1;

  void close_input(std::optional<sys::Error> broken = std::nullopt) {
    {
      std::lock_guard lock(input_mutex);
      input.closed = true;
      if (broken) {
        input.broken = std::move(broken);
        input.items.clear();
        input.bytes = 0;
      }
    }
    input_ready.notify_all();
    input_room.notify_all();
  }

  bool child_exited() {
    std::lock_guard lock(exit_mutex);
    return exit.has_value();
  }
};

namespace {

// The reader's hand-off of one chunk: while it lasts the watcher keeps
// waiting before it reports the exit.
class Handing {
 public:
  explicit Handing(Shared& shared) : shared_(shared) {
    std::lock_guard lock(shared_.drain_mutex);
    shared_.drain.handing = true;
  }
  ~Handing() {
    {
      std::lock_guard lock(shared_.drain_mutex);
      shared_.drain.handing = false;
      shared_.drain.last = Clock::now();
      if (failed_) shared_.drain.done = true;
    }
    shared_.drained.notify_all();
  }
  Handing(const Handing&) = delete;
  Handing& operator=(const Handing&) = delete;
  void failed() { failed_ = true; }

 private:
  Shared& shared_;
  bool failed_ = false;
};

std::expected<void, std::string> start_thread(sys::ThreadSet& threads, std::string name, const Faults& faults,
                                              std::move_only_function<void()> fn) {
  if (!faults.failing_thread.empty() && faults.failing_thread == name) {
    return std::unexpected(std::error_code(EAGAIN, std::generic_category()).message());
  }
  if (auto started = threads.spawn(std::move(name), std::move(fn)); !started) {
    return std::unexpected(started.error().text());
  }
  return {};
}

// The master is non-blocking (see spawn): a read waits for data first.
// Returns 0 or less at the end of the output, on an error, or once `stop`
// is readable.
ssize_t read_some(int fd, std::uint8_t* buffer, size_t size, int stop) {
  for (;;) {
    const ssize_t got = ::read(fd, buffer, size);
    if (got >= 0) return got;
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return -1;
    pollfd ready[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
    if (::poll(ready, 2, -1) < 0 && errno != EINTR) return -1;
    if (ready[1].revents != 0) return -1;
  }
}

enum class Written {
  All,
  ChildGone  // or the owner stopped
};

// Writes everything unless the child exits while the terminal has no room:
// once nobody reads the terminal, a write could otherwise wait for ever.
sys::Result<Written> write_all(int fd, const std::uint8_t* data, size_t size, const Shared& shared) {
  if (shared.failing_writes && shared.failing_writes->load(std::memory_order_relaxed)) {
    return std::unexpected(sys::Error(EIO, "write to the terminal"));
  }
  while (size > 0) {
    const ssize_t put = ::write(fd, data, size);
    if (put >= 0) {
      data += put;
      size -= static_cast<size_t>(put);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return std::unexpected(sys::Error::last("write to the terminal"));
    pollfd ready[3] = {{fd, POLLOUT, 0}, {shared.exit_event.get(), POLLIN, 0}, {shared.others_stop, POLLIN, 0}};
    if (::poll(ready, 3, -1) < 0 && errno != EINTR) return std::unexpected(sys::Error::last("wait for the terminal"));
    if ((ready[0].revents & POLLOUT) != 0) continue;
    if ((ready[1].revents & POLLIN) != 0 || ready[2].revents != 0) return Written::ChildGone;
  }
  return Written::All;
}

void reader_loop(sys::Fd reader, std::shared_ptr<Shared> shared, std::shared_ptr<OutputSink> sink,
                 std::chrono::milliseconds pause) {
  if (pause.count() > 0) (void)sys::stop_within(shared->readers_stop, pause);
  auto buffer = std::make_unique<std::uint8_t[]>(kReadBufferBytes);
  bool sink_failed = false;
  for (;;) {
    const ssize_t got = read_some(reader.get(), buffer.get(), kReadBufferBytes, shared->readers_stop);
    if (got <= 0) break;
    if (sink_failed) continue;  // keep the terminal flowing so the child never blocks
    Handing handing(*shared);
    try {
      sink->output(std::span<const std::uint8_t>(buffer.get(), static_cast<size_t>(got)));
    } catch (...) {
      handing.failed();
      sink_failed = true;
      diag::error(kTarget, "terminal output sink panicked; discarding the rest of its output");
    }
  }
  {
    std::lock_guard lock(shared->drain_mutex);
    shared->drain.done = true;
  }
  shared->drained.notify_all();
}

void input_loop(sys::Fd writer, std::shared_ptr<Shared> shared) {
  const auto fail = [&](std::string_view message, const sys::Error& error) {
    diag::warn(kTarget, message, {{"error", error.text()}});
    shared->close_input(error);
  };
  for (;;) {
    InputItem item;
    {
      std::unique_lock lock(shared->input_mutex);
      shared->input_ready.wait(lock, [&] { return !shared->input.items.empty() || shared->input.closed; });
      if (shared->input.items.empty()) break;  // closed and drained
      item = std::move(shared->input.items.front());
      shared->input.items.pop_front();
      shared->input.bytes -= item.bytes.size();
    }
    shared->input_room.notify_all();
    const auto written = write_all(writer.get(), item.bytes.data(), item.bytes.size(), *shared);
    if (!written) {
      fail("PTY input write failed", written.error());
      return;
    }
    if (*written == Written::ChildGone) return;
    if (!item.submit) continue;

    // The pause lets an agent take a pasted prompt before its Enter key.
    const auto deadline = Clock::now() + kSubmitPause;
    {
      std::unique_lock lock(shared->input_mutex);
      while (!shared->input.closed && Clock::now() < deadline) {
        shared->input_ready.wait_until(lock, deadline);
      }
      if (shared->input.closed) {
        // Closed during the pause: a child that has already exited gets no
        // carriage return (input, then exit, is the lock order).
        std::lock_guard exit_lock(shared->exit_mutex);
        if (shared->exit.has_value()) return;
      }
    }
    const std::uint8_t enter = 0x0D;
    const auto entered = write_all(writer.get(), &enter, 1, *shared);
    if (!entered) {
      fail("PTY submit write failed", entered.error());
      return;
    }
    if (*entered == Written::ChildGone) return;
  }
  // Killed while the child runs: like a line feed and Ctrl-D at the keyboard,
  // so the child sees the end of its input. A child that has exited needs
  // nothing, and the echo would only add stray bytes to its output.
  if (!shared->child_exited()) native::send_end_of_input(writer.get());
}

constexpr ExitInfo kUnknownExit{0xFFFFFFFFu, false};

ExitInfo info_of(const native::Exit& exit) { return ExitInfo{exit.code, !exit.signaled && exit.code == 0}; }

// Waits for the child to end and reaps it; nothing when the owner stopped
// first and the child has not ended.
std::optional<ExitInfo> await_child(pid_t pid, const sys::Fd& pidfd, int stop) {
  for (;;) {
    const auto ended = native::wait_now(pid);
    if (!ended) return kUnknownExit;
    if (*ended) return info_of(**ended);
    if (pidfd.valid()) {
      pollfd ready[2] = {{pidfd.get(), POLLIN, 0}, {stop, POLLIN, 0}};
      if (::poll(ready, 2, -1) < 0 && errno != EINTR) {
        const auto exit = native::wait(pid);
        return exit ? info_of(*exit) : kUnknownExit;
      }
      if ((ready[0].revents & POLLIN) != 0 || ready[1].revents == 0) continue;
    } else if (!sys::stop_within(stop, std::chrono::milliseconds(50))) {
      // Without a pidfd the child is looked at every 50 ms.
      continue;
    }
    // Stopped: only a child that has ended by now is reaped.
    const auto last = native::wait_now(pid);
    if (last && *last) return info_of(**last);
    return std::nullopt;
  }
}

// Bytes the child wrote that the reader has not taken yet. A child can write
// a terminal's whole buffer (tens of kilobytes) and end before the reader
// gets the processor: that output is not "quiet" and must go first. A count
// of queued bytes misses what the kernel has not moved across to the master
// side yet (a busy machine can hold it back for a long while); asking poll
// moves it across first.
bool unread_output(int master) {
  if (master < 0) return false;
  pollfd ready{.fd = master, .events = POLLIN, .revents = 0};
  return ::poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN) != 0;
}

void watcher_loop(pid_t pid, sys::Fd pidfd, sys::Fd master, std::shared_ptr<Shared> shared,
                  std::shared_ptr<OutputSink> sink) {
  const std::optional<ExitInfo> ended = await_child(pid, pidfd, shared->others_stop);
  if (!ended) {
    // Stopped while the child runs: nothing is known of its end, and the
    // input thread has nothing more to wait for.
    shared->close_input();
    return;
  }
  const ExitInfo info = *ended;
  {
    std::lock_guard lock(shared->exit_mutex);
    shared->exit = info;
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t ignored = ::write(shared->exit_event.get(), &one, sizeof one);
  shared->close_input();

  // Let the last output reach the sink first: stop when the reader is done,
  // after a quiet period, or at the drain limit, but never while the sink is
  // busy with a chunk.
  const auto started = Clock::now();
  {
    std::unique_lock lock(shared->drain_mutex);
    for (;;) {
      const auto now = Clock::now();
      Clock::duration wait_for = kDrainQuiet;
      if (!shared->drain.handing) {
        if (shared->drain.done) break;
        const auto latest = std::max(shared->drain.last.value_or(started), started);
        const auto quiet = now > latest ? now - latest : Clock::duration::zero();
        if (now - started >= kDrainLimit) break;
        const bool unread = unread_output(master.get());
        if (quiet >= kDrainQuiet && !unread) break;
        const auto to_quiet = unread ? kUnreadRecheck : latest + kDrainQuiet - now;
        const auto to_limit = started + kDrainLimit - now;
        wait_for = std::max<Clock::duration>(std::min<Clock::duration>(to_quiet, to_limit), std::chrono::milliseconds(1));
      }
      shared->drained.wait_for(lock, wait_for);
    }
  }
  try {
    sink->exited(info.code, info.success);
  } catch (...) {
    diag::error(kTarget, "terminal exit sink failed");
  }
}

std::string command_name(const TerminalLaunch& launch) { return launch.program ? *launch.program : "<default shell>"; }

native::Environment child_environment(const TerminalLaunch& launch) {
  native::Environment env =
      launch.own_environment_only ? launch.inherited_env : native::base_environment(launch.inherited_env);
  for (const auto& name : launch.env_remove) env.erase(name);
  env.erase("NO_COLOR");
  env["TERM"] = "xterm-256color";
  env["COLORTERM"] = "truecolor";
  env["FORCE_COLOR"] = "1";
  env["FORCE_HYPERLINK"] = "1";
  for (const auto& [name, value] : launch.env) env[name] = value;
  return env;
}

// Ends a child whose session could not be completed, and reaps it, so no
// process is left behind by a failed spawn.
void discard_child(native::Child& child, tree::ProcessTree& tree) {
  tree.kill();
  (void)native::signal(child, SIGKILL);
  (void)native::wait(child.pid);
}

}  // namespace

struct SessionThreads::Sets {
  std::shared_ptr<sys::ThreadSet> readers = std::make_shared<sys::ThreadSet>();
  // Input threads, watchers and the reapers of kills.
  std::shared_ptr<sys::ThreadSet> others = std::make_shared<sys::ThreadSet>();

  // The sessions started, so that the stop can close their input queues.
  std::mutex mutex;
  std::vector<std::weak_ptr<Shared>> sessions;

  void add(const std::shared_ptr<Shared>& shared) {
    std::lock_guard lock(mutex);
    std::erase_if(sessions, [](const std::weak_ptr<Shared>& s) { return s.expired(); });
    sessions.push_back(shared);
  }
};

SessionThreads::SessionThreads() : sets_(std::make_shared<Sets>()) {}

SessionThreads::~SessionThreads() {
  // The kills under way get their grace: a child that leaves on SIGHUP runs
  // its exit handlers rather than meeting a SIGKILL at once.
  (void)wait_ended_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(tree::kGraceMs));
  stop();
  join();
}

bool SessionThreads::wait_ended_until(std::chrono::steady_clock::time_point deadline) {
  return sets_->others->wait_idle_until(deadline);
}

void SessionThreads::stop() {
  // The sets first: a session added after the walk below starts no thread.
  sets_->readers->stop();
  sets_->others->stop();
  std::vector<std::shared_ptr<Shared>> live;
  {
    std::lock_guard lock(sets_->mutex);
    for (const auto& weak : sets_->sessions) {
      if (auto shared = weak.lock()) live.push_back(std::move(shared));
    }
  }
  for (const auto& shared : live) shared->close_input();
}

void SessionThreads::join() {
  sets_->readers->join();
  sets_->others->join();
}

std::expected<std::unique_ptr<PtySession>, PtyError> PtySession::spawn(TerminalLaunch launch,
                                                                       std::shared_ptr<OutputSink> sink,
                                                                       SessionThreads& threads) {
  return spawn(std::move(launch), std::move(sink), threads, scope::process_scopes());
}

std::expected<std::unique_ptr<PtySession>, PtyError> PtySession::spawn(TerminalLaunch launch,
                                                                       std::shared_ptr<OutputSink> sink,
                                                                       SessionThreads& threads, scope::Scopes& scopes) {
  return spawn(std::move(launch), std::move(sink), threads, scopes, Faults{});
}

std::expected<std::unique_ptr<PtySession>, PtyError> PtySession::spawn(TerminalLaunch launch,
                                                                       std::shared_ptr<OutputSink> sink,
                                                                       SessionThreads& threads, scope::Scopes& scopes,
                                                                       const Faults& faults) {
  const std::shared_ptr<SessionThreads::Sets> sets = threads.sets_;
  if (sets->others->stopped())
    return std::unexpected(PtyError::io(sys::Error::other("no new terminals: the service is ending")));
  const bool default_size = launch.rows == 0 || launch.cols == 0;
  auto pair =
      native::open_pair(default_size ? kDefaultRows : launch.rows, default_size ? kDefaultColumns : launch.cols);
  if (!pair) return std::unexpected(PtyError::open(pair.error()));

  native::CommandLine command;
  command.cwd = launch.cwd;
  command.env = child_environment(launch);
  if (launch.program) {
    command.program = launch.program;
    command.args = launch.args;
    if (launch.start_files) start_files::for_program(*launch.start_files, command.env);
  } else {
    shell::Program shell =
        launch.default_shell.value_or(shell::Program{native::account(launch.inherited_env).shell, {}, true});
    if (launch.start_files) {
      if (auto through = start_files::through(shell, *launch.start_files, command.env)) shell = std::move(*through);
    }
    command.program = std::move(shell.program);
    command.args = std::move(shell.args);
    command.login = shell.login;
  }

  auto child = native::spawn(command, pair->slave.get());
  // Our copy of the slave end goes at once, so the reader sees the end of
  // output when the child's side closes.
  pair->slave.reset();
  if (!child) return std::unexpected(PtyError::spawn(command_name(launch), child.error()));

  std::unique_ptr<PtySession> session(new PtySession());
  session->pid_ = static_cast<std::uint32_t>(child->pid);
  scopes.own_scope(*session->pid_, "terminal", "Korvale terminal");
  session->tree_ = tree::ProcessTree::contain(session->pid_, sets->others);

  const auto fail = [&](sys::Error cause) {
    discard_child(*child, session->tree_);
    return std::unexpected(PtyError::io(std::move(cause)));
  };

  sys::Fd reader(::fcntl(pair->master.get(), F_DUPFD_CLOEXEC, 0));
  if (!reader.valid()) return fail(sys::Error::last("take the terminal's reader"));
  sys::Fd writer(::fcntl(pair->master.get(), F_DUPFD_CLOEXEC, 0));
  if (!writer.valid()) return fail(sys::Error::last("take the terminal's writer"));
  sys::Fd peek(::fcntl(pair->master.get(), F_DUPFD_CLOEXEC, 0));
  if (!peek.valid()) return fail(sys::Error::last("take the terminal's exit watch"));

  auto watched = sys::pidfd_open(child->pid);
  auto shared = std::make_shared<Shared>();
  shared->failing_writes = faults.failing_writes;
  shared->readers_stop = sets->readers->stop_fd();
  shared->others_stop = sets->others->stop_fd();
  shared->exit_event.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!shared->exit_event.valid()) return fail(sys::Error::last("eventfd"));
  // Reads and writes wait in poll, so the input thread can give up on a
  // terminal whose child has gone (the reader, writer and master share
  // this flag).
  if (auto flag = sys::set_nonblocking(pair->master.get()); !flag) return fail(flag.error());
  session->shared_ = shared;
  sets->add(shared);

  auto started =
      start_thread(*sets->readers, "korvale-pty-reader", faults,
                   [reader = std::move(reader), shared, sink, pause = faults.reader_pause]() mutable {
                     reader_loop(std::move(reader), std::move(shared), std::move(sink), pause);
                   });
  if (!started) return fail(sys::Error::other(started.error()));
  started = start_thread(*sets->others, "korvale-pty-input", faults, [writer = std::move(writer), shared]() mutable {
    input_loop(std::move(writer), std::move(shared));
  });
  if (!started) {
    shared->close_input();
    return fail(sys::Error::other(started.error()));
  }
  started = start_thread(*sets->others, "korvale-pty-process-watcher", faults,
                         [pid = child->pid, pidfd = watched ? std::move(*watched) : sys::Fd(), peek = std::move(peek),
                          shared, sink]() mutable {
                           watcher_loop(pid, std::move(pidfd), std::move(peek), std::move(shared), std::move(sink));
                         });
  if (!started) {
    // The input thread waits for its queue to close.
    shared->close_input();
    return fail(sys::Error::other(started.error()));
  }

  session->master_ = std::move(pair->master);
  session->killer_ = std::move(*child);
  return session;
}

PtySession::~PtySession() { (void)kill(); }

namespace {

bool has_room(const InputQueue& queue, size_t bytes) {
  return queue.items.size() < kMaxQueuedItems && queue.bytes + bytes <= kMaxQueuedBytes;
}

}  // namespace

std::expected<void, PtyError> PtySession::enqueue(std::vector<std::uint8_t> bytes, bool submit) {
  return enqueue_within(std::move(bytes), submit, Clock::time_point::min());
}

std::expected<void, PtyError> PtySession::enqueue_within(std::vector<std::uint8_t> bytes, bool submit,
                                                         std::chrono::steady_clock::time_point deadline) {
  {
    std::unique_lock lock(shared_->input_mutex);
    InputQueue& queue = shared_->input;
    // An item larger than the whole queue never fits: no use waiting.
    if (bytes.size() <= kMaxQueuedBytes && deadline > Clock::now()) {
      shared_->input_room.wait_until(lock, deadline, [&] { return queue.closed || has_room(queue, bytes.size()); });
    }
    if (queue.closed) {
      if (queue.broken) return std::unexpected(PtyError::io(*queue.broken));
      return std::unexpected(PtyError::not_running());
    }
    if (!has_room(queue, bytes.size())) return std::unexpected(PtyError::queue_full());
    queue.bytes += bytes.size();
    queue.items.push_back(InputItem{std::move(bytes), submit});
  }
  shared_->input_ready.notify_one();
  return {};
}

std::expected<void, PtyError> PtySession::resize(std::uint16_t cols, std::uint16_t rows) {
  std::lock_guard lock(master_mutex_);
  if (auto done = native::resize(master_.get(), rows, cols); !done) {
    return std::unexpected(PtyError::io(done.error()));
  }
  return {};
}

std::optional<bool> PtySession::foreground_job() {
  if (!pid_) return std::nullopt;
  if (shared_ && shared_->child_exited()) return false;
  std::lock_guard lock(master_mutex_);
  auto group = native::foreground_group(master_.get());
  if (!group) return std::nullopt;
  // The child leads its own process group, so its group id is its pid.
  return static_cast<std::uint32_t>(*group) != *pid_;
}

std::expected<void, PtyError> PtySession::kill() {
  if (!shared_) return {};
  shared_->close_input();
  {
    std::lock_guard lock(tree_mutex_);
    tree_.kill();
  }
  if (shared_->child_exited()) return {};
  std::lock_guard lock(killer_mutex_);
  auto sent = native::signal(killer_, SIGHUP);
  if (!sent && sent.error().code() != ESRCH) return std::unexpected(PtyError::io(sent.error()));
  return {};
}

}  // namespace pty

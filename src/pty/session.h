#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pty/error.h"
#include "pty/native.h"
#include "pty/scope.h"
#include "pty/shell.h"
#include "pty/tree.h"

// One child program in a pseudo-terminal of its own, with three threads:
//
//   "korvale-pty-reader"          hands every chunk of output to the sink;
//   "korvale-pty-input"           writes queued input, pausing before the
//                                 carriage return of a submitted item;
//   "korvale-pty-process-watcher" waits for the child, lets the last output
//                                 drain, then reports the exit to the sink;
//
// and a fourth, "korvale-pty-reaper", for the grace of a kill (tree.h).
//
// The threads end by themselves: the reader at the end of the terminal's
// output, the input thread once its queue is closed and empty, the watcher
// after reporting the exit. They run in the SessionThreads of whoever
// spawns the session, which waits for them and joins them, and can wake
// them: a reader whose terminal a process that left the child's group still
// holds open would otherwise never see the end. The session itself holds no
// reference to the sink, so a sink may own its session without a cycle.
namespace pty {

inline constexpr size_t kReadBufferBytes = 65536;
inline constexpr size_t kMaxQueuedItems = 4096;
inline constexpr size_t kMaxQueuedBytes = 4194304;
inline constexpr std::chrono::milliseconds kSubmitPause{250};
inline constexpr std::chrono::milliseconds kDrainQuiet{200};
inline constexpr std::chrono::milliseconds kDrainLimit{2000};
inline constexpr std::uint16_t kDefaultColumns = 72;
inline constexpr std::uint16_t kDefaultRows = 12;

struct TerminalLaunch {
  // Absent: `default_shell`, else the login shell; `args` are then not used.
  std::optional<std::string> program;
  std::vector<std::string> args;
  std::optional<std::string> cwd;
  // Set last, in order: a later pair of the same name wins.
  std::vector<std::pair<std::string, std::string>> env;
  std::vector<std::string> env_remove;
  // The environment a terminal starts from: the service's own, read once at
  // its start and handed down (nothing in this library reads it).
  std::map<std::string, std::string> inherited_env;
  // The environment starts as `inherited_env` itself rather than as the one
  // built for terminals from it.
  bool own_environment_only = false;
  std::optional<shell::Program> default_shell;
  // A folder holding start_files::keeping_on_path's files: a shell of a
  // known kind, run because `program` is absent, reads its start-up files
  // through them; a `program` gets them for the shells it starts
  // (start_files::for_program).
  std::optional<std::filesystem::path> start_files;
  std::uint16_t cols = 0;  // 0 (either): 72 by 12
  std::uint16_t rows = 0;
};

// What a session reports to. `output` runs on the reader thread, one call at
// a time; `exited` once on the watcher thread. An exception from `output`
// ends the hand-over of output (the rest is read and dropped).
class OutputSink {
 public:
  virtual ~OutputSink() = default;
  // One chunk of 1 to 65,536 bytes, valid only during the call.
  virtual void output(std::span<const std::uint8_t> bytes) = 0;
  // The child has ended; output of descendants may still follow.
  virtual void exited(std::uint32_t code, bool success) = 0;
};

struct InputItem {
  std::vector<std::uint8_t> bytes;
  bool submit = false;  // a carriage return follows, after the submit pause
};

// Faults a test injects where the system cannot be made to fail on demand.
struct Faults {
  // Starting the thread of this name fails as if the system had no threads
  // left.
  std::string failing_thread;
  // While it holds true, every write of input to the terminal fails with
  // EIO.
  std::shared_ptr<const std::atomic<bool>> failing_writes;
  // The reader waits this long before its first read, as a reader the
  // processor does not get to for a while would.
  std::chrono::milliseconds reader_pause{0};
};

struct Shared;

// The threads of every session one owner spawns. The owner kills its
// sessions, gives their children the kill's grace to leave
// (wait_ended_until), then wakes whatever still waits (stop) and joins it
// all (join). It must outlive the sessions' spawning, but a session may
// outlive it: a kill after the stop sends SIGKILL at once.
class SessionThreads {
 public:
  SessionThreads();
  // Waits for the graces of the kills under way (at most that long), then
  // stop() and join().
  ~SessionThreads();
  SessionThreads(const SessionThreads&) = delete;
  SessionThreads& operator=(const SessionThreads&) = delete;

  // Waits until every input thread and watcher has ended (each child
  // reported ended) and every kill's grace is over, or until the deadline;
  // true when so. Readers may still run then, reading what a descendant
  // that left the child's group writes.
  bool wait_ended_until(std::chrono::steady_clock::time_point deadline);
  // From now on no session starts: readers stop reading, watchers stop
  // waiting for their child (one that has not ended is not reported),
  // input queues close, and a grace still running sends its SIGKILL now.
  void stop();
  // Waits for every thread and joins it.
  void join();

 private:
  friend class PtySession;
  struct Sets;
  std::shared_ptr<Sets> sets_;
};

class PtySession {
 public:
  // Opens the pseudo-terminal, starts the child (moving it into a scope of
  // its own through `scopes`) and the three threads in `threads`. A stopped
  // `threads` starts nothing (Io).
  static std::expected<std::unique_ptr<PtySession>, PtyError> spawn(TerminalLaunch launch, std::shared_ptr<OutputSink> sink,
                                                                    SessionThreads& threads);
  static std::expected<std::unique_ptr<PtySession>, PtyError> spawn(TerminalLaunch launch, std::shared_ptr<OutputSink> sink,
                                                                    SessionThreads& threads, scope::Scopes& scopes);
  static std::expected<std::unique_ptr<PtySession>, PtyError> spawn(TerminalLaunch launch, std::shared_ptr<OutputSink> sink,
                                                                    SessionThreads& threads, scope::Scopes& scopes,
                                                                    const Faults& faults);

  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;
  // Kills the child's tree, as kill() does.
  ~PtySession();

  // Queues input for the input thread; never waits for the terminal.
  // NotRunning once the child has exited or the session was killed,
  // QueueFull past 4,096 items or 4 MiB, Io once a write to the terminal
  // has failed (the input thread is gone; nothing queued is written).
  std::expected<void, PtyError> enqueue(std::vector<std::uint8_t> bytes, bool submit);
  // The same, but a full queue is waited on until `deadline` (the program
  // reads its input slowly): input queued in pieces then reaches the
  // terminal whole and in order rather than with the pieces that found the
  // queue full missing. QueueFull once the deadline has passed.
  std::expected<void, PtyError> enqueue_within(std::vector<std::uint8_t> bytes, bool submit,
                                               std::chrono::steady_clock::time_point deadline);

  // Sets the terminal size (pixel sizes 0); values are passed unchanged.
  std::expected<void, PtyError> resize(std::uint16_t cols, std::uint16_t rows);

  // Closes the input and kills the child's process group (SIGHUP now,
  // SIGKILL 2 s later), and sends SIGHUP to a child that still runs.
  std::expected<void, PtyError> kill();

  std::optional<std::uint32_t> pid() const { return pid_; }

  // Whether a program other than the child holds the terminal's foreground:
  // the child (a shell) started a job and handed it the terminal. False
  // once the child has exited; none when the terminal cannot say.
  std::optional<bool> foreground_job();

 private:
  PtySession() = default;

  std::optional<std::uint32_t> pid_;
  std::shared_ptr<Shared> shared_;
  std::mutex master_mutex_;
  sys::Fd master_;
  std::mutex killer_mutex_;
  native::Child killer_;
  std::mutex tree_mutex_;
  tree::ProcessTree tree_;
};

}  // namespace pty

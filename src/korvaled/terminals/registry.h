#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "attention/hub.h"
#include "host_wire/attention.h"
#include "host_wire/terminal.h"
#include "korvaled/terminals/attention_port.h"
#include "korvaled/terminals/login_environment.h"
#include "korvaled/terminals/ring.h"
#include "korvaled/terminals/terminal.h"
#include "korvaled/terminals/terminal_error.h"
#include "korvaled/terminals/usage_port.h"
#include "platform/sys/thread_set.h"
#include "pty/session.h"
#include "pty/shell.h"

// The host service's table of terminals: it creates, finds, lists and
// closes them. What is done to one terminal (input, paste, resize, its
// screen) is done to the Terminal it finds. It also keeps the user's login
// environment, which every new terminal starts from, and the attention hub
// through which every terminal's attention news leaves.
//
// Lock order: the map before any lock of one terminal. The map is held only
// for lookups and walks: writing to a terminal, feeding its screen model and
// publishing its records never run under it, and a terminal is spawned with
// no registry lock held.
namespace korvaled::terminals {

using host_wire::terminal::TerminalInfo;
using host_wire::terminal::TerminalProgram;

// How the service sets up every terminal, from its configuration.
struct Settings {
  size_t ring_budget = ring::kDefaultBudget;
  // Where each terminal's attention record goes; none: no records.
  std::optional<std::filesystem::path> attention_record;
  // The service's own environment, read at its start: every terminal's
  // environment is built from it.
  std::map<std::string, std::string> inherited_env;
  // Children get the service's own environment rather than the one built
  // for terminals.
  bool own_environment_only = false;
  // What a terminal without a program runs instead of the login shell.
  std::optional<pty::shell::Program> default_shell;
};

// The launch description of a terminal.
struct NewTerminal {
  std::string peer_id;
  EnvPairs env;                         // on top of the login environment
  std::vector<std::string> env_remove;  // left out of it (and unset)
  TerminalProgram program;
  std::optional<std::string> cwd;
  std::optional<std::string> agent;
  std::optional<std::string> desktop;  // the desktop whose connection asked
  std::uint16_t columns = 80;
  std::uint16_t rows = 24;
  AttentionKind kind = AttentionKind::Shell;
  // The shell's start-up files go through these, and those of the shells a
  // program started by name starts (pty::TerminalLaunch).
  std::optional<std::filesystem::path> start_files;
};

class Registry {
 public:
  explicit Registry(std::uint64_t epoch, std::shared_ptr<UsageHub> usage = quiet_usage(), Settings settings = {});
  ~Registry();
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  std::uint64_t epoch() const { return epoch_; }
  const std::shared_ptr<::attention::AttentionHub>& attention() const { return attention_; }

  // Starts the program in a new terminal and registers it. Ids count from 1
  // and are never reused; a failed create uses one up too. While the first
  // capture of the login environment is under way the terminal is
  // registered at once and its start queued: it starts once the capture is
  // in, or after it waited 5 s for it, on the "korvaled-starts"
  // thread, and a start that fails then is said on its screen and ends it.
  std::expected<std::uint64_t, TerminalError> create(NewTerminal request);

  std::expected<std::shared_ptr<Terminal>, TerminalError> get(std::uint64_t id);

  // One entry per terminal, ascending ids.
  std::vector<TerminalInfo> list();
  std::optional<std::string> peer_of(std::uint64_t id);
  // The lowest running terminal of the peer.
  std::optional<std::uint64_t> find_running(std::string_view peer_id);
  // How the peer's newest terminal's program ended ("exited (0)", "failed
  // (exit code 2)", "could not start"), while none of its terminals runs;
  // nothing while one runs or when it has none.
  std::optional<std::string> ended(std::string_view peer_id);
  std::uint32_t running_count();

  // Why a task should not be pasted into the peer's running terminal now:
  // the usage limit its attention shows (a notice that came before the
  // turn it has run since holds nothing), a hook review on its screen, a
  // question its attention shows it waits on (by its hook or its screen),
  // then its agent's usage meter. A task typed into a question would answer
  // it for the user and be lost.
  std::optional<std::string> hold(std::string_view peer_id);

  // Tokens the peer's agent sessions used since then, by the usage meter.
  std::optional<std::uint64_t> tokens(std::string_view peer_id, std::uint64_t since_ms) {
    return usage_->tokens(peer_id, since_ms);
  }

  // Sets the attention kind of every terminal of the peer.
  void set_kind(std::string_view peer_id, AttentionKind kind);

  // ---- attention (registry_attention.cpp)

  // One pass of the attention tick over every terminal.
  void attention_tick();
  // The attention of every terminal, ascending ids.
  std::vector<host_wire::attention::AttentionUpdate> attention_snapshot();
  // An agent's hook event, for the lowest running terminal of the peer;
  // dropped when it has none.
  void observe_hook(std::string_view peer_id, std::string_view kind, std::string_view payload);

  // Removes the terminal and kills its process group; its state lives on
  // until its threads are done, so attached desktops still get the exit.
  std::expected<void, TerminalError> close(std::uint64_t id);
  void close_all();

  // The end of every terminal, for the end of the service: no terminal is
  // created from now on, every one is closed, their children have the
  // kill's grace (two seconds) to leave, then whatever still runs is ended
  // (SIGKILL, a reader whose terminal something else still holds stops
  // reading) and every thread of every terminal is joined. Also done when
  // the registry goes.
  void stop();
  // Its first part alone: every terminal closed and none created from now
  // on, so that the grace runs while the owner ends other things.
  void close_for_good();

  LoginEnvironment& login_env() { return login_env_; }

 private:
  const std::shared_ptr<::attention::AttentionHub> attention_ = std::make_shared<::attention::AttentionHub>();
  const std::shared_ptr<UsageHub> usage_;
  const std::uint64_t epoch_;
  const Settings settings_;
  LoginEnvironment login_env_;

  std::mutex next_id_mutex_;
  std::uint64_t next_id_ = 1;

  // The terminals' threads: the pseudo-terminals' and the feeds'.
  pty::SessionThreads sessions_;
  const std::shared_ptr<sys::ThreadSet> feeds_ = std::make_shared<sys::ThreadSet>();

  std::mutex terminals_mutex_;
  std::map<std::uint64_t, std::shared_ptr<Terminal>> terminals_;
  bool stopping_ = false;
  std::chrono::steady_clock::time_point closed_at_;  // when close_for_good() came
  // Every terminal made, closed or not, for the stop to end its feed.
  std::vector<std::weak_ptr<Terminal>> made_;
  // Counts a new terminal among those made (terminals_mutex_ held); the
  // older ones of its node learn that it took the node.
  void take_node(const std::shared_ptr<Terminal>& shared);

  // A start waiting for the first login capture.
  struct QueuedStart {
    std::shared_ptr<Terminal> terminal;
    pty::TerminalLaunch launch;  // its environment is built at the start
    EnvPairs env;
    std::chrono::steady_clock::time_point until;
  };
  // Builds the launch's environment and spawns it into `shared`.
  std::expected<void, TerminalError> spawn(const std::shared_ptr<Terminal>& shared, pty::TerminalLaunch launch,
                                           const EnvPairs& env);
  // Queues the start (taking it), starting the thread that serves the queue
  // if need be; false, leaving it, when there is no such thread.
  bool queue_start(QueuedStart& start);
  // That thread's body.
  void run_starts();
  std::mutex starts_mutex_;
  std::condition_variable starts_cv_;
  std::deque<QueuedStart> starts_;
  bool starts_ending_ = false;
  std::thread starter_;
};

}  // namespace korvaled::terminals

#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "host_client/endpoint.h"
#include "host_client/host_client.h"

// Makes sure a korvaled serves a data folder on this computer and attaches
// to it; asks it to shut down, waits until it has gone, restarts it.
//
//   auto exe = launcher::default_daemon_path(config.daemon_path);
//   auto connected = launcher::ensure_with(data_dir, *exe, desktop_id, false, launcher::kLimits);
//   if (!connected) show(connected.error().text());
//
// It works only through the run folder: the lock (probed by taking it and
// giving it back at once), the endpoint file and the token. Its one change
// there is removing a stale endpoint file just before it starts a service,
// while it holds the lock itself. Every call blocks its thread: call from
// background workers only.
namespace host_client::launcher {

using client::ClientError;
using client::HostClient;

// The variable that names the service executable to start, unchecked.
inline constexpr std::string_view kDaemonPathVariable = "KORVALE_DAEMON_PATH";

struct LaunchLimits {
  std::chrono::nanoseconds per_attempt;  // one connection attempt
  std::chrono::nanoseconds overall;      // the whole call
  // Once readable (the caller's owner is stopping), the waits between
  // attempts end and the call gives up. -1: none.
  int stop_fd = -1;
};

// What the desktop passes.
inline constexpr LaunchLimits kLimits{std::chrono::seconds(15), std::chrono::seconds(25)};

// A service process this call started: its id and when it was asked for.
struct Spawned {
  std::uint32_t pid = 0;
  std::chrono::system_clock::time_point at;
};

class LaunchError {
 public:
  enum class Kind : std::uint8_t {
    NotFound,  // "could not find the korvaled executable next to {program}"
    Spawn,     // "could not start korvaled: {error}"
    Timeout,   // "korvaled did not become ready within {within}"
    Busy,      // "Korvale's terminal service (process {pid}) is running but didn't answer within {waited}"
    Client,    // the client error's own text
    Unusable,  // "the data folder cannot be used: {why}": its lock file cannot be made or opened
  };

  static LaunchError not_found(std::filesystem::path program);
  static LaunchError spawn(std::string error);
  static LaunchError timeout(std::chrono::nanoseconds within, std::optional<Spawned> spawned);
  static LaunchError busy(std::optional<std::uint32_t> pid, std::chrono::nanoseconds waited);
  static LaunchError client(ClientError error);
  static LaunchError unusable(std::string why);

  Kind kind() const { return kind_; }
  const std::optional<Spawned>& spawned() const { return spawned_; }          // Timeout
  std::optional<std::uint32_t> pid() const { return pid_; }                   // Busy
  std::chrono::nanoseconds duration() const { return duration_; }             // Timeout: within; Busy: waited
  const std::optional<ClientError>& client_error() const { return client_; }  // Client
  std::string text() const;

 private:
  explicit LaunchError(Kind kind) : kind_(kind) {}
  Kind kind_;
  std::string detail_;
  std::optional<Spawned> spawned_;
  std::optional<std::uint32_t> pid_;
  std::chrono::nanoseconds duration_{0};
  std::optional<ClientError> client_;
};

struct Connected {
  std::shared_ptr<HostClient> client;
  Receiver<host_wire::terminal::TerminalRecords> records;
  endpoint::EndpointInfo endpoint;
  bool started = false;  // this call started the service process
};

// One attempt over the run folder's files. A failure carries how long an
// earlier, given-up handshake with the same address has hung, if that is
// why it failed.
std::expected<Connected, std::optional<std::chrono::nanoseconds>> try_connect(const std::filesystem::path& run_dir,
                                                                              std::string_view desktop_id,
                                                                              bool read_only,
                                                                              std::chrono::nanoseconds limit);

// Attached to the service of `data_dir`, started when nobody holds its lock.
// A lock file that cannot be opened at all (another user's folder, say)
// ends the call at once: no service of this user can ever take it.
// `read_only` false asks for writable access and takes over; true asks to
// watch only (for callers that just make sure the service runs).
std::expected<Connected, LaunchError> ensure_with(const std::filesystem::path& data_dir,
                                                  const std::filesystem::path& daemon, std::string_view desktop_id,
                                                  bool read_only, LaunchLimits limits);

// Starts `daemon --state-dir {data_dir}` with all three standard streams on
// the null device, and lets it run on its own.
std::expected<Spawned, LaunchError> spawn_daemon(const std::filesystem::path& daemon,
                                                 const std::filesystem::path& data_dir);

// Whether a service holds the lock (a lock that cannot be probed counts as
// held). Creates the run folder and lock file when they are missing.
bool daemon_runs(const std::filesystem::path& run_dir);

// `configured` (the value of KORVALE_DAEMON_PATH, read at start-up) as it
// stands; otherwise "korvaled" beside the running program.
std::expected<std::filesystem::path, LaunchError> default_daemon_path(
    const std::optional<std::filesystem::path>& configured);

struct Accepted {};
struct Refused {
  std::uint32_t running_terminals = 0;
};
using ShutdownReply = std::variant<Accepted, Refused>;

// Asks the service to end; with `if_idle` it refuses while terminals run.
std::expected<ShutdownReply, ClientError> request_shutdown(const HostClient& client, bool if_idle);

// Waits (10 s each) until the endpoint file no longer names `old_pid`, then
// until the lock is free.
std::expected<void, LaunchError> wait_stopped(const std::filesystem::path& run_dir, bool endpoint_was_readable,
                                              std::uint32_t old_pid);

struct Restarted {
  Connected connected;
};
struct RestartRefused {
  std::uint32_t running_terminals = 0;
};
struct RestartFailed {
  LaunchError error;
};
using RestartOutcome = std::variant<Restarted, RestartRefused, RestartFailed>;

// Shuts the running service down (unless terminals run and not `force`)
// and attaches to a fresh one.
RestartOutcome restart_daemon(const std::filesystem::path& data_dir, const std::filesystem::path& daemon,
                              std::string_view desktop_id, const HostClient& client, bool force);

// Ends the service of `data_dir` over the wire: true when one ran and has
// stopped, false when none ran. Never starts one.
std::expected<bool, LaunchError> stop_with(const std::filesystem::path& data_dir, std::string_view desktop_id,
                                           LaunchLimits limits);

}  // namespace host_client::launcher

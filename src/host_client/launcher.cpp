/*
 * Finds, starts, attaches to and stops the korvaled service of one data folder. The run folder is
 * the main evidence: a lock that cannot be taken means a service is at work, and the endpoint file
 * gives its address and pid. ensure_with repeats try_connect and starts a process only after it
 * could take the lock itself. restart_daemon goes through request_shutdown, wait_stopped and
 * ensure_with in that order, since no new service is started while the old one holds the lock.
 * Nothing is remembered here between calls, and the waits are polls against steady-clock
 * deadlines.
 */
#include "host_client/launcher.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include <system_error>
#include <thread>

#include "host_client/duration_text.h"
#include "platform/sys/process.h"
#include "platform/sys/thread_set.h"
#include "store/lock.h"

namespace host_client::launcher {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::filesystem::path run_dir_of(const std::filesystem::path& data_dir) { return data_dir / endpoint::kRunFolder; }

std::filesystem::path lock_of(const std::filesystem::path& run_dir) { return run_dir / endpoint::kLockFile; }

// Never negative: past the deadline it gives zero, which ensure_with takes as the end of its loop.
std::chrono::nanoseconds left(Clock::time_point deadline) {
  return std::max(std::chrono::nanoseconds::zero(), std::chrono::nanoseconds(deadline - Clock::now()));
}

// Sleeps `step`, or what is left until the deadline when that is shorter;
// true when `stop_fd` became readable meanwhile (the wait then ends).
bool pause(std::chrono::nanoseconds step, Clock::time_point deadline, int stop_fd) {
  // With 30 ms left, a step of 150 ms waits only 30 ms.
  const auto wait = std::min(step, left(deadline));
  // Rounded up, since a rest of 0.4 ms cut down to 0 would be no wait at all; the wait may end up
  // to a millisecond past the deadline.
  if (stop_fd >= 0) return sys::stop_within(stop_fd, std::chrono::ceil<std::chrono::milliseconds>(wait));
  if (wait > std::chrono::nanoseconds::zero()) std::this_thread::sleep_for(wait);
  // Without a stop descriptor nothing cuts the sleep short, so there is no stop to report.
  return false;
}

// A service this call started, when its caller stops waiting: it is let
// run, but not left half-started (whoever ends the service next would
// miss one that has not taken its lock yet), so this waits, at most to the
// deadline, until it has published its endpoint or has ended.
void settle_started(const std::filesystem::path& run_dir, const Spawned& spawned, Clock::time_point deadline) {
  while (Clock::now() < deadline) {
    const auto info = endpoint::RuntimeFiles{run_dir}.read_endpoint();
    // The pid has to match, because the file may still be one that an earlier service left.
    if (info && info->pid == spawned.pid) return;
    // Signal 0 delivers nothing and only asks whether the process exists. Only ESRCH counts as
    // ended: EPERM, for one, means that a process is there. A child that has ended but is not yet
    // reaped still exists for this test, so it relies on the reaping arranged in spawn_daemon.
    if (::kill(static_cast<pid_t>(spawned.pid), 0) != 0 && errno == ESRCH) return;
    std::this_thread::sleep_for(20ms);
  }
}

// While nobody holds the lock, an endpoint file left in the folder is
// stale: removed under the lock, which is given back before the new
// service starts and takes it. False when the lock is held.
bool remove_stale_endpoint(const std::filesystem::path& run_dir) {
  // Held until the return, so no service can have the lock while the file is being removed.
  auto lock = store::WorkspaceLock::acquire(lock_of(run_dir));
  if (!lock) return false;
  std::error_code ignored;
  // A file that is not there is no error, and a removal that fails does not keep the new service
  // from being started.
  std::filesystem::remove(run_dir / endpoint::kEndpointFile, ignored);
  return true;
}

// Why the lock file can be neither made nor opened, when it cannot: a lock
// that is merely held is a service at work.
std::optional<std::string> unusable_lock(const std::filesystem::path& run_dir) {
  auto lock = store::WorkspaceLock::acquire(lock_of(run_dir));
  // A lock that was taken here is given back on return; this is a probe only.
  if (lock || lock.error().kind == store::LockError::Kind::Held) return std::nullopt;
  const int code = lock.error().source.code();
  // Only the two permission errors get the hint about the owner; others, such as a full disk, keep
  // the lock's own text.
  if (code == EACCES || code == EPERM) {
    return fmt::format("{}; it belongs to another user, or this user may not write there", lock.error().text());
  }
  return lock.error().text();
}

// Whole seconds as "25s", else the compact form ("500ms").
std::string within_text(std::chrono::nanoseconds within) { return compact_duration(within); }

}  // namespace

// ---- errors

LaunchError LaunchError::not_found(std::filesystem::path program) {
  // This is the path of the running program, not of the missing executable: text() puts "next to"
  // in front of it.
  LaunchError e(Kind::NotFound);
  e.detail_ = program.string();
  return e;
}

LaunchError LaunchError::spawn(std::string error) {
  LaunchError e(Kind::Spawn);
  e.detail_ = std::move(error);
  return e;
}

// `spawned` is empty when no process was started, as in both waits of wait_stopped. When set, that
// process may still be running, since a timeout does not end it.
LaunchError LaunchError::timeout(std::chrono::nanoseconds within, std::optional<Spawned> spawned) {
  LaunchError e(Kind::Timeout);
  e.duration_ = within;
  e.spawned_ = spawned;
  return e;
}

// `pid` is empty when the lock is held but no endpoint file could be read; text() then leaves the
// process out.
LaunchError LaunchError::busy(std::optional<std::uint32_t> pid, std::chrono::nanoseconds waited) {
  LaunchError e(Kind::Busy);
  e.pid_ = pid;
  e.duration_ = waited;
  return e;
}

LaunchError LaunchError::unusable(std::string why) {
  LaunchError e(Kind::Unusable);
  e.detail_ = std::move(why);
  return e;
}

LaunchError LaunchError::client(ClientError error) {
  LaunchError e(Kind::Client);
  e.client_ = std::move(error);
  return e;
}

// The two kinds with a duration write it differently: Timeout gives its limit in compact form
// ("25s"), Busy a measured time in whole units with a space ("512 ms").
std::string LaunchError::text() const {
  switch (kind_) {
    case Kind::NotFound:
      return "could not find the korvaled executable next to " + detail_;
    case Kind::Spawn:
      return "could not start korvaled: " + detail_;
    case Kind::Timeout:
      return "korvaled did not become ready within " + within_text(duration_);
    case Kind::Busy:
      if (pid_) {
        return fmt::format("Korvale's terminal service (process {}) is running but didn't answer within {}", *pid_,
                           whole_duration(duration_));
      }
      return "Korvale's terminal service is running but didn't answer within " + whole_duration(duration_);
    case Kind::Client:
      return client_ ? client_->text() : std::string();
    case Kind::Unusable:
      return "the data folder cannot be used: " + detail_;
  }
  // Reached only by a value outside the enumerators, as each case above returns.
  return {};
}

// ---- finding and starting the service

bool daemon_runs(const std::filesystem::path& run_dir) {
  // Fails for a held lock and for one that cannot be opened alike, and both count as running.
  // ensure_with therefore rules out the second with unusable_lock before it relies on this.
  auto lock = store::WorkspaceLock::acquire(lock_of(run_dir));
  return !lock.has_value();
}

std::expected<std::filesystem::path, LaunchError> default_daemon_path(
    const std::optional<std::filesystem::path>& configured) {
  // Not checked for existence: a wrong path shows up later, as the Spawn error of spawn_daemon.
  if (configured) return *configured;
  std::error_code error;
  // The link names the executable itself, whatever the working directory or the name it was called
  // by.
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::unexpected(LaunchError::spawn(sys::Error::from(error).text()));
  const auto candidate = self.parent_path() / "korvaled";
  // A check that itself fails, say in a folder that may not be searched, is reported as not found
  // too.
  if (!std::filesystem::exists(candidate, error) || error) return std::unexpected(LaunchError::not_found(self));
  return candidate;
}

std::expected<Spawned, LaunchError> spawn_daemon(const std::filesystem::path& daemon,
                                                 const std::filesystem::path& data_dir) {
  sys::Command command;
  command.program = daemon.string();
  command.args = {"--state-dir", data_dir.string()};
  command.stdin_mode = sys::StdinMode::Null;
  command.stdout_mode = sys::OutputMode::Null;
  command.stderr_mode = sys::OutputMode::Null;
  // Read before the spawn, so that it marks the request and not the moment the process was up.
  const auto at = std::chrono::system_clock::now();
  auto child = sys::Child::spawn(command);
  // A program that does not exist fails here. One that starts and exits at once is a success here,
  // and only the deadline in ensure_with brings it to light.
  if (!child) return std::unexpected(LaunchError::spawn(sys::Error::from_errno(child.error().code()).text()));
  const auto pid = static_cast<std::uint32_t>(child->pid());
  // The service detaches itself from our session; it is only reaped here.
  child->run_on();
  return Spawned{pid, at};
}

// ---- connecting

std::expected<Connected, std::optional<std::chrono::nanoseconds>> try_connect(const std::filesystem::path& run_dir,
                                                                              std::string_view desktop_id,
                                                                              bool read_only,
                                                                              std::chrono::nanoseconds limit) {
  const endpoint::RuntimeFiles files{run_dir};
  auto info = files.read_endpoint();
  // No endpoint or no token may just mean that a service is still starting, so the failure carries
  // no duration and the caller tries again.
  if (!info) return std::unexpected(std::nullopt);
  auto token = files.read_token();
  if (!token) return std::unexpected(std::nullopt);
  const auto access = read_only ? host_wire::Access::ReadOnly : host_wire::Access::Writable;
  auto attached = HostClient::connect_as_within(info->address, std::move(*token), std::string(desktop_id), access,
                                                !read_only, limit);
  if (!attached) {
    // Only a hung handshake has a time to report. The callers use it to tell a service that
    // accepts but stays silent from one that cannot be reached yet.
    if (attached.error().kind() == ClientError::Kind::HandshakeStuck) return std::unexpected(attached.error().waited());
    return std::unexpected(std::nullopt);
  }
  return Connected{std::move(attached->client), std::move(attached->records), std::move(*info), false};
}

std::expected<Connected, LaunchError> ensure_with(const std::filesystem::path& data_dir,
                                                  const std::filesystem::path& daemon, std::string_view desktop_id,
                                                  bool read_only, LaunchLimits limits) {
  const auto run_dir = run_dir_of(data_dir);
  const auto start = Clock::now();
  const auto deadline = start + limits.overall;
  std::chrono::nanoseconds longest_stuck{0};
  std::optional<Spawned> spawned;
  std::optional<Clock::time_point> last_start;
  // Has to come before the loop: daemon_runs and remove_stale_endpoint both take an unusable lock
  // for a held one, so the call would wait out its limit and then report Busy.
  if (auto why = unusable_lock(run_dir)) return std::unexpected(LaunchError::unusable(std::move(*why)));

  for (;;) {
    const auto remaining = left(deadline);
    if (remaining == std::chrono::nanoseconds::zero()) break;
    // With kLimits, a first attempt may take 15 s; one that begins after 15.2 s gets the 9.8 s
    // that remain.
    auto connected = try_connect(run_dir, desktop_id, read_only, std::min(remaining, limits.per_attempt));
    if (connected) {
      connected->started = spawned.has_value();
      return std::move(*connected);
    }
    if (const auto stuck = connected.error()) {
      longest_stuck = std::max(longest_stuck, *stuck);
      // A service holds the lock, and an earlier handshake with it has hung
      // for a whole attempt: it will not answer this one either.
      if (*stuck >= limits.per_attempt && daemon_runs(run_dir)) break;
    }
    // A started service gets a second to take its lock before another start.
    if (!spawned || !last_start || Clock::now() - *last_start > 1s) {
      // Taking the lock shows that nobody serves the folder. When it fails, a service is at work
      // or coming up, and the loop only tries to connect again. With a program that exits at once,
      // starts come a little over 1 s apart, after about seven pauses of 150 ms.
      if (remove_stale_endpoint(run_dir)) {
        auto started = spawn_daemon(daemon, data_dir);
        // Ends the call at once, without using up the rest of the limit on further starts.
        if (!started) return std::unexpected(std::move(started.error()));
        // Names the latest process only; an earlier one that never took the lock is forgotten.
        spawned = *started;
        last_start = Clock::now();
      }
    }
    if (pause(150ms, deadline, limits.stop_fd)) {
      if (spawned) settle_started(run_dir, *spawned, deadline);
      break;
    }
  }

  const bool runs = daemon_runs(run_dir);
  const auto info = endpoint::RuntimeFiles{run_dir}.read_endpoint();
  // longest_stuck can be larger than this, because the handshake may have begun in an earlier
  // call: a call that gives up after 5 ms can still report the 300 ms that the handshake has hung.
  const auto elapsed = std::chrono::nanoseconds(Clock::now() - start);
  // A held lock means Busy, with one exception: no endpoint file yet and a process started by this
  // call. That is our own service still coming up, so it is a Timeout that carries `spawned`. With
  // no endpoint and nothing started, it is Busy without a pid.
  if (runs && !(!info && spawned)) {
    return std::unexpected(LaunchError::busy(info ? std::optional<std::uint32_t>(info->pid) : std::nullopt,
                                             std::max(elapsed, longest_stuck)));
  }
  return std::unexpected(LaunchError::timeout(limits.overall, spawned));
}

// ---- shutting down

std::expected<ShutdownReply, ClientError> request_shutdown(const HostClient& client, bool if_idle) {
  auto reply = client.request_within(host_wire::body::Shutdown{if_idle}, client.timeout());
  if (!reply) return std::unexpected(std::move(reply.error()));
  if (std::holds_alternative<host_wire::body::ShutdownAccepted>(*reply)) return Accepted{};
  if (const auto* refused = std::get_if<host_wire::body::ShutdownRefused>(&*reply)) {
    return Refused{refused->running_terminals};
  }
  // Any reply but the two shutdown answers is a protocol error, never taken for consent.
  return std::unexpected(ClientError::protocol("unexpected shutdown reply " + reply->debug_text()));
}

std::expected<void, LaunchError> wait_stopped(const std::filesystem::path& run_dir, bool endpoint_was_readable,
                                              std::uint32_t old_pid) {
  constexpr auto kLimit = std::chrono::seconds(10);
  // Without an earlier endpoint there is no pid to compare with (restart_daemon passes 0), so only
  // the lock is waited for.
  if (endpoint_was_readable) {
    const auto deadline = Clock::now() + kLimit;
    for (;;) {
      const auto info = endpoint::RuntimeFiles{run_dir}.read_endpoint();
      // A missing file and one that names another pid both mean that the old endpoint is gone.
      if (!info || info->pid != old_pid) break;
      if (Clock::now() > deadline) return std::unexpected(LaunchError::timeout(kLimit, std::nullopt));
      std::this_thread::sleep_for(50ms);
    }
  }
  const auto deadline = Clock::now() + kLimit;
  for (;;) {
    // A process whose endpoint is gone may still hold the lock, and ensure_with would take it for
    // a service at work. The lock taken here is a temporary, given back before the return, so the
    // caller can start a service right away.
    if (store::WorkspaceLock::acquire(lock_of(run_dir))) return {};
    if (Clock::now() >= deadline) return std::unexpected(LaunchError::timeout(kLimit, std::nullopt));
    std::this_thread::sleep_for(50ms);
  }
}

RestartOutcome restart_daemon(const std::filesystem::path& data_dir, const std::filesystem::path& daemon,
                              std::string_view desktop_id, const HostClient& client, bool force) {
  const auto run_dir = run_dir_of(data_dir);
  // Read before the request, as the file may be gone once the service has agreed to end.
  const auto before = endpoint::RuntimeFiles{run_dir}.read_endpoint();
  // Without `force` the service is asked to end only if idle, and a refusal leaves it and `client`
  // as they were.
  auto reply = request_shutdown(client, !force);
  if (!reply) return RestartFailed{LaunchError::client(std::move(reply.error()))};
  if (const auto* refused = std::get_if<Refused>(&*reply)) return RestartRefused{refused->running_terminals};
  if (auto stopped = wait_stopped(run_dir, before.has_value(), before ? before->pid : 0); !stopped) {
    return RestartFailed{std::move(stopped.error())};
  }
  auto connected = ensure_with(data_dir, daemon, desktop_id, false, kLimits);
  if (!connected) return RestartFailed{std::move(connected.error())};
  return Restarted{std::move(*connected)};
}

std::expected<bool, LaunchError> stop_with(const std::filesystem::path& data_dir, std::string_view desktop_id,
                                           LaunchLimits limits) {
  const auto run_dir = run_dir_of(data_dir);
  const auto start = Clock::now();
  const auto deadline = start + limits.overall;
  std::chrono::nanoseconds longest_stuck{0};
  for (;;) {
    const auto remaining = left(deadline);
    auto connected = try_connect(run_dir, desktop_id, false, std::min(remaining, limits.per_attempt));
    if (connected) {
      auto reply = request_shutdown(*connected->client, false);
      if (!reply) return std::unexpected(LaunchError::client(std::move(reply.error())));
      const std::uint32_t pid = connected->endpoint.pid;
      // Lets our own connection go before waiting for the service to end.
      connected->client.reset();
      if (auto stopped = wait_stopped(run_dir, true, pid); !stopped) return std::unexpected(std::move(stopped.error()));
      return true;
    }
    // A free lock after a failed attempt means that nothing runs, which is an answer and not an
    // error. An endpoint file left behind stays where it is.
    if (!daemon_runs(run_dir)) return false;
    if (const auto stuck = connected.error()) {
      longest_stuck = std::max(longest_stuck, *stuck);
      if (*stuck >= limits.per_attempt) break;
    }
    if (Clock::now() >= deadline) break;
    if (pause(150ms, deadline, limits.stop_fd)) break;
  }
  // Every way out of the loop comes after the lock was found held, so the failure is Busy and
  // never Timeout.
  const auto info = endpoint::RuntimeFiles{run_dir}.read_endpoint();
  const auto elapsed = std::chrono::nanoseconds(Clock::now() - start);
  return std::unexpected(LaunchError::busy(info ? std::optional<std::uint32_t>(info->pid) : std::nullopt,
                                           std::max(elapsed, longest_stuck)));
}

}  // namespace host_client::launcher

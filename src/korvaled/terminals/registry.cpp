#include "korvaled/terminals/registry.h"

#include <algorithm>
#include <limits>
#include <tuple>

#include <fmt/format.h>

#include "attention/screen_rules.h"
#include "diag/logging.h"
#include "korvaled/terminals/ring.h"
#include "platform/errors/try.h"
#include "platform/sys/thread.h"
#include "platform/sys/time.h"

namespace korvaled::terminals {

namespace {

namespace terminal = host_wire::terminal;
constexpr std::string_view kTarget = "korvaled::terminals";
constexpr std::string_view kEnding = "no new terminals: the service is ending";
// How long a terminal waits for the service's first capture of the login
// environment (it normally takes well under a second). Short of the capture's
// own limit: a login shell that hangs must not hold every start (and the
// desktop's request) until it is cut.
constexpr auto kFirstLoginEnvWait = std::chrono::seconds(5);
// How often a queued start looks up from that wait for the service's end.
constexpr auto kStartsSlice = std::chrono::milliseconds(100);
// The kill's own grace, and a little for the last reports to arrive.
constexpr auto kStopGrace = std::chrono::milliseconds(pty::tree::kGraceMs) + std::chrono::milliseconds(500);

}  // namespace

Registry::Registry(std::uint64_t epoch, std::shared_ptr<UsageHub> usage, Settings settings)
    : usage_(std::move(usage)), epoch_(epoch), settings_(std::move(settings)) {}

// Nobody can reach the terminals once the table is gone.
Registry::~Registry() { stop(); }

std::expected<std::uint64_t, TerminalError> Registry::create(NewTerminal request) {
  std::uint64_t id;
  {
    std::lock_guard lock(next_id_mutex_);
    id = next_id_++;
  }
  usage_->watch(request.peer_id, request.agent, request.env);

  const std::uint64_t now = sys::now_ms();
  std::unique_ptr<RecordFile> record;
  if (settings_.attention_record) {
    record = RecordFile::open(*settings_.attention_record, request.peer_id, now, request.kind);
  }

  const std::uint16_t columns = at_least_two(request.columns);
  const std::uint16_t rows = at_least_two(request.rows);
  Terminal::Setup setup;
  setup.id = id;
  setup.peer_id = request.peer_id;
  setup.agent = request.agent;
  setup.desktop = request.desktop;
  setup.ring_budget = settings_.ring_budget;
  setup.columns = columns;
  setup.rows = rows;
  setup.kind = request.kind;
  setup.created_ms = now;
  setup.hub = attention_;
  setup.record = std::move(record);
  setup.feed_threads = feeds_;
  auto shared = std::make_shared<Terminal>(std::move(setup));

  pty::TerminalLaunch launch;
  if (const auto* command = std::get_if<terminal::program::Command>(&request.program)) {
    launch.program = command->program;
    launch.args = command->arguments;
  }
  launch.cwd = request.cwd;
  launch.env_remove = std::move(request.env_remove);
  launch.inherited_env = settings_.inherited_env;
  launch.own_environment_only = settings_.own_environment_only;
  launch.default_shell = settings_.default_shell;
  launch.start_files = std::move(request.start_files);
  launch.cols = columns;
  launch.rows = rows;

  // The first login capture still runs: the request is answered now and the
  // program starts once the capture is in (or cut), so that an agent finds
  // its program along the login PATH at its first start too.
  if (login_env_.first_pending()) {
    shared->start_queued();
    {
      std::lock_guard lock(terminals_mutex_);
      if (stopping_) {
        return std::unexpected(TerminalError::from_pty(pty::PtyError::io(sys::Error::other(std::string(kEnding)))));
      }
      take_node(shared);
      terminals_.emplace(id, shared);
    }
    shared->tell_status();
    QueuedStart start{shared, std::move(launch), std::move(request.env),
                      std::chrono::steady_clock::now() + kFirstLoginEnvWait};
    if (!queue_start(start)) {
      // No thread to wait on: this one waits, as a start always did.
      login_env_.await_first_until(start.until);
      if (auto started = spawn(shared, std::move(start.launch), start.env); !started) {
        shared->not_started(started.error());
      }
    }
    diag::info(kTarget, "terminal created; it starts after the login environment's capture", {{"terminal", id}});
    return id;
  }

  TRY(spawn(shared, std::move(launch), request.env));
  {
    std::lock_guard lock(terminals_mutex_);
    // Spawned while the stop closed the others: it goes too, at once.
    if (stopping_) {
      shared->stop_asked();
      if (pty::PtySession* started = shared->pty()) (void)started->kill();
      return std::unexpected(TerminalError::from_pty(pty::PtyError::io(sys::Error::other(std::string(kEnding)))));
    }
    take_node(shared);
    terminals_.emplace(id, shared);
  }
  shared->tell_status();
  diag::info(kTarget, "terminal created", {{"terminal", id}});
  return id;
}

void Registry::take_node(const std::shared_ptr<Terminal>& shared) {
  std::erase_if(made_, [](const std::weak_ptr<Terminal>& t) { return t.expired(); });
  for (const auto& weak : made_) {
    if (auto older = weak.lock(); older && older->peer_id() == shared->peer_id()) older->succeeded_by(shared);
  }
  made_.push_back(shared);
}

std::expected<void, TerminalError> Registry::spawn(const std::shared_ptr<Terminal>& shared, pty::TerminalLaunch launch,
                                                   const EnvPairs& env) {
  launch.env = login_env_.for_terminal(env, launch.env_remove);
  const std::optional<std::string> program = launch.program;
  auto session = pty::PtySession::spawn(std::move(launch), shared, sessions_);
  if (!session) return std::unexpected(TerminalError::started(std::move(session.error()), program));
  shared->set_pty(std::move(*session));
  return {};
}

bool Registry::queue_start(QueuedStart& start) {
  std::lock_guard lock(starts_mutex_);
  if (starts_ending_) return false;
  if (!starter_.joinable()) {
    try {
      starter_ = sys::spawn_thread("korvaled-starts", [this] { run_starts(); });
    } catch (const std::system_error&) {
      return false;
    }
  }
  starts_.push_back(std::move(start));
  starts_cv_.notify_one();
  return true;
}

void Registry::run_starts() {
  std::unique_lock lock(starts_mutex_);
  for (;;) {
    starts_cv_.wait(lock, [&] { return starts_ending_ || !starts_.empty(); });
    if (starts_ending_) break;
    QueuedStart start = std::move(starts_.front());
    starts_.pop_front();
    lock.unlock();
    // In slices, so that the service's end is not held up by the wait.
    while (login_env_.first_pending() && std::chrono::steady_clock::now() < start.until) {
      login_env_.await_first_until(std::min(start.until, std::chrono::steady_clock::now() + kStartsSlice));
      std::lock_guard ending(starts_mutex_);
      if (starts_ending_) break;
    }
    bool closed = false;
    {
      std::lock_guard table(terminals_mutex_);
      const auto it = terminals_.find(start.terminal->id());
      closed = stopping_ || it == terminals_.end() || it->second != start.terminal;
    }
    if (closed) {
      start.terminal->not_started("the terminal was closed before its program started");
    } else {
      // The size it has now: the desktop may have resized it meanwhile.
      std::tie(start.launch.cols, start.launch.rows) = start.terminal->size();
      if (auto started = spawn(start.terminal, std::move(start.launch), start.env); !started) {
        diag::warn(kTarget, "terminal not started",
                   {{"terminal", start.terminal->id()}, {"error", started.error().text()}});
        start.terminal->not_started(started.error());
      } else {
        std::lock_guard table(terminals_mutex_);
        // Started while the stop closed the others: it goes too, at once.
        if (stopping_ || !terminals_.contains(start.terminal->id())) {
          start.terminal->stop_asked();
          if (pty::PtySession* running = start.terminal->pty()) (void)running->kill();
        }
      }
    }
    lock.lock();
  }
  // What is left never starts: the service is ending.
  std::deque<QueuedStart> left = std::move(starts_);
  lock.unlock();
  for (QueuedStart& start : left) start.terminal->not_started(kEnding);
}

std::expected<std::shared_ptr<Terminal>, TerminalError> Registry::get(std::uint64_t id) {
  std::lock_guard lock(terminals_mutex_);
  const auto it = terminals_.find(id);
  if (it == terminals_.end()) return std::unexpected(TerminalError::not_found(id));
  return it->second;
}

std::vector<TerminalInfo> Registry::list() {
  std::vector<TerminalInfo> out;
  std::lock_guard lock(terminals_mutex_);
  out.reserve(terminals_.size());
  for (const auto& [id, shared] : terminals_) {
    shared->with_live([&](Live& live) {
      out.push_back(TerminalInfo{id, shared->peer_id(), live.status, live.columns, live.rows, live.ring.last_sequence(),
                                 shared->agent(), shared->desktop()});
    });
  }
  return out;
}

std::optional<std::string> Registry::peer_of(std::uint64_t id) {
  std::lock_guard lock(terminals_mutex_);
  const auto it = terminals_.find(id);
  if (it == terminals_.end()) return std::nullopt;
  return it->second->peer_id();
}

std::optional<std::uint64_t> Registry::find_running(std::string_view peer_id) {
  std::lock_guard lock(terminals_mutex_);
  for (const auto& [id, shared] : terminals_) {
    if (shared->peer_id() == peer_id && shared->status().running()) return id;
  }
  return std::nullopt;
}

std::optional<std::string> Registry::ended(std::string_view peer_id) {
  std::optional<TerminalStatus> newest;
  {
    std::lock_guard lock(terminals_mutex_);
    for (const auto& [id, shared] : terminals_) {
      if (shared->peer_id() != peer_id) continue;
      auto status = shared->status();
      if (status.running()) return std::nullopt;
      newest = std::move(status);  // ascending ids: the last is the newest
    }
  }
  if (!newest) return std::nullopt;
  if (const auto* done = std::get_if<host_wire::terminal::status::Completed>(&*newest)) {
    return fmt::format("exited ({})", done->exit_code);
  }
  const auto& failed = std::get<host_wire::terminal::status::Failed>(*newest);
  if (!failed.exit_code) return std::string("could not start");
  return fmt::format("failed (exit code {})", *failed.exit_code);
}

std::uint32_t Registry::running_count() {
  std::uint64_t count = 0;
  std::lock_guard lock(terminals_mutex_);
  for (const auto& [id, shared] : terminals_) {
    if (shared->status().running()) ++count;
  }
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(count, std::numeric_limits<std::uint32_t>::max()));
}

std::optional<std::string> Registry::hold(std::string_view peer_id) {
  const auto id = find_running(peer_id);
  if (!id) return std::nullopt;
  auto found = get(*id);
  if (!found) return std::nullopt;
  namespace hwa = host_wire::attention;
  const auto status = (*found)->attention_status();
  if (const auto words = hwa::reason_after(status, hwa::kUsageLimit)) {
    return "it is at a usage limit (\"" + std::string(*words) + "\")";
  }
  const std::string screen = (*found)->screen_text();
  if (::attention::hook_review(screen)) return "it asks you to trust its hooks (\"Hooks need review\")";
  const auto with = [](std::string why, const std::optional<std::string>& words) {
    if (words && !words->empty()) why += " (\"" + *words + "\")";
    return why;
  };
  if (status.state == hwa::State::NeedsApproval) return with("it waits for your approval", status.reason);
  if (status.state == hwa::State::NeedsInput) return with("it waits for an answer", status.reason);
  const std::uint64_t now = sys::now_ms();
  const auto signed_now = static_cast<std::int64_t>(
      std::min<std::uint64_t>(now, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
  return usage_->usage_hold(peer_id, signed_now);
}

void Registry::set_kind(std::string_view peer_id, AttentionKind kind) {
  std::lock_guard lock(terminals_mutex_);
  for (const auto& [id, shared] : terminals_) {
    if (shared->peer_id() == peer_id) shared->set_kind(kind);
  }
}

std::expected<void, TerminalError> Registry::close(std::uint64_t id) {
  std::shared_ptr<Terminal> shared;
  {
    std::lock_guard lock(terminals_mutex_);
    const auto it = terminals_.find(id);
    if (it == terminals_.end()) return std::unexpected(TerminalError::not_found(id));
    shared = std::move(it->second);
    terminals_.erase(it);
  }
  shared->prune_subscribers();
  shared->stop_asked();
  if (pty::PtySession* session = shared->pty()) {
    if (auto killed = session->kill(); !killed) {
      diag::warn(kTarget, "kill reported an error; terminal removed anyway",
                 {{"terminal", id}, {"error", killed.error().text()}});
    }
  }
  return {};
}

void Registry::close_all() {
  std::vector<std::uint64_t> ids;
  {
    std::lock_guard lock(terminals_mutex_);
    for (const auto& [id, shared] : terminals_) ids.push_back(id);
  }
  for (const auto id : ids) (void)close(id);
}

void Registry::close_for_good() {
  {
    std::lock_guard lock(terminals_mutex_);
    if (!stopping_) closed_at_ = std::chrono::steady_clock::now();
    stopping_ = true;
  }
  close_all();
}

void Registry::stop() {
  close_for_good();
  {
    std::lock_guard lock(starts_mutex_);
    starts_ending_ = true;
  }
  starts_cv_.notify_all();
  if (starter_.joinable()) starter_.join();
  // A child that leaves on SIGHUP is reported ended within moments; one
  // that does not gets its SIGKILL when the grace is over.
  std::chrono::steady_clock::time_point closed_at;
  {
    std::lock_guard lock(terminals_mutex_);
    closed_at = closed_at_;
  }
  (void)sessions_.wait_ended_until(closed_at + kStopGrace);
  sessions_.stop();
  sessions_.join();
  // The pseudo-terminals have let go of their terminals; a feed that
  // something still holds is ended all the same.
  std::vector<std::shared_ptr<Terminal>> alive;
  {
    std::lock_guard lock(terminals_mutex_);
    for (const auto& weak : made_) {
      if (auto terminal = weak.lock()) alive.push_back(std::move(terminal));
    }
    made_.clear();
  }
  for (const auto& terminal : alive) terminal->end_feed();
  alive.clear();
  feeds_->stop();
  feeds_->join();
}

}  // namespace korvaled::terminals

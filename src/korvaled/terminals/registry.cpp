#include "korvaled/terminals/registry.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "diag/logging.h"
#include "korvaled/terminals/ring.h"
#include "platform/sys/time.h"
#include "term/paste.h"

namespace korvaled::terminals {

namespace {

namespace terminal = host_wire::terminal;
constexpr std::string_view kTarget = "korvaled::terminals";

std::uint16_t at_least_two(std::uint16_t n) { return std::max<std::uint16_t>(n, 2); }

bool is_ascii_alnum(std::uint8_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

InputKind classify_input(std::span<const std::uint8_t> bytes, bool submit) {
  if (submit) return InputKind::Answer;
  if (std::find_if(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 13 || b == 10; }) != bytes.end()) {
    return InputKind::Answer;
  }
  if (bytes.size() == 1 && bytes[0] == 27) return InputKind::Answer;
  if (bytes.size() == 1 && is_ascii_alnum(bytes[0])) return InputKind::Key;
  return InputKind::None;
}

Registry::Registry(std::uint64_t epoch, std::shared_ptr<AttentionHub> attention, std::shared_ptr<UsageHub> usage)
    : attention_(std::move(attention)), usage_(std::move(usage)), epoch_(epoch) {}

// Nobody can reach the terminals once the table is gone.
Registry::~Registry() { close_all(); }

std::expected<std::uint64_t, TerminalError> Registry::create(NewTerminal request) {
  std::uint64_t id;
  {
    std::lock_guard lock(next_id_mutex_);
    id = next_id_++;
  }
  usage_->watch_env(request.peer_id, request.env);

  const std::uint64_t now = sys::now_ms();
  std::unique_ptr<RecordFile> record;
  if (const char* folder = std::getenv("KORVALE_ATTENTION_RECORD")) {
    record = RecordFile::open(folder, request.peer_id, now, request.kind);
  }

  const std::uint16_t columns = at_least_two(request.columns);
  const std::uint16_t rows = at_least_two(request.rows);
  Terminal::Setup setup;
  setup.id = id;
  setup.peer_id = request.peer_id;
  setup.agent = request.agent;
  setup.desktop = request.desktop;
  setup.ring_budget = ring::ring_bytes();
  setup.columns = columns;
  setup.rows = rows;
  setup.tracker = attention_->track(request.peer_id, request.kind, now);
  setup.record = std::move(record);
  auto shared = std::make_shared<Terminal>(std::move(setup));

  pty::LaunchSpec launch;
  if (const auto* command = std::get_if<terminal::program::Command>(&request.program)) {
    launch.program = command->program;
    launch.args = command->arguments;
  }
  launch.cwd = request.cwd;
  launch.env = terminal_env(request.env, request.env_remove);
  launch.env_remove = std::move(request.env_remove);
  launch.cols = columns;
  launch.rows = rows;

  auto session = pty::PtySession::spawn(std::move(launch), shared);
  if (!session) return std::unexpected(TerminalError::from_pty(session.error()));
  shared->set_pty(std::move(*session));
  {
    std::lock_guard lock(terminals_mutex_);
    terminals_.emplace(id, std::move(shared));
  }
  diag::info(kTarget, "terminal created", {{"terminal", id}});
  return id;
}

EnvPairs Registry::terminal_env(const EnvPairs& env, const std::vector<std::string>& env_remove) {
  EnvPairs out;
  {
    std::lock_guard lock(login_env_mutex_);
    for (const auto& pair : login_env_) {
      if (std::find(env_remove.begin(), env_remove.end(), pair.first) == env_remove.end()) out.push_back(pair);
    }
  }
  out.insert(out.end(), env.begin(), env.end());
  return out;
}

std::expected<std::shared_ptr<Terminal>, TerminalError> Registry::get(std::uint64_t id) {
  std::lock_guard lock(terminals_mutex_);
  const auto it = terminals_.find(id);
  if (it == terminals_.end()) return std::unexpected(TerminalError::not_found(id));
  return it->second;
}

std::expected<bool, TerminalError> Registry::input(std::uint64_t id, std::vector<std::uint8_t> bytes, std::uint64_t seq,
                                                   bool submit, const std::optional<std::string>& desktop) {
  auto shared = get(id);
  if (!shared) return std::unexpected(shared.error());
  const InputKind kind = classify_input(bytes, submit);
  auto written = (*shared)->write_sequenced(std::move(bytes), seq, submit, desktop.value_or(std::string()));
  if (!written) return std::unexpected(TerminalError::from_pty(written.error()));
  if (!*written) return false;
  if (kind != InputKind::None) {
    const Observation seen = kind == InputKind::Answer ? Observation(observe::Answer{}) : Observation(observe::Key{});
    (*shared)->attend(std::span(&seen, 1));
  }
  return true;
}

std::expected<void, TerminalError> Registry::paste(std::uint64_t id, std::string_view text, bool submit) {
  auto shared = get(id);
  if (!shared) return std::unexpected(shared.error());
  const bool bracketed = (*shared)->with_model([](term::TerminalModel& m) { return m.modes().bracketed_paste; });
  const std::string encoded = term::paste::encode_paste(text, bracketed);
  if (auto written = (*shared)->write(std::vector<std::uint8_t>(encoded.begin(), encoded.end()), submit); !written) {
    return std::unexpected(TerminalError::from_pty(written.error()));
  }
  return {};
}

std::expected<void, TerminalError> Registry::resize(std::uint64_t id, std::uint16_t columns, std::uint16_t rows) {
  auto shared = get(id);
  if (!shared) return std::unexpected(shared.error());
  columns = at_least_two(columns);
  rows = at_least_two(rows);
  if (pty::PtySession* session = (*shared)->pty()) {
    if (auto resized = session->resize(columns, rows); !resized) {
      return std::unexpected(TerminalError::from_pty(resized.error()));
    }
  }
  (*shared)->with_model([&](term::TerminalModel& m) { m.resize(columns, rows); });
  (*shared)->set_size(columns, rows);
  (*shared)->publish(terminal::event::Resized{columns, rows});
  return {};
}

std::expected<TerminalStatus, TerminalError> Registry::status(std::uint64_t id) {
  auto shared = get(id);
  if (!shared) return std::unexpected(shared.error());
  return (*shared)->status();
}

std::expected<std::string, TerminalError> Registry::screen_text(std::uint64_t id) {
  auto shared = get(id);
  if (!shared) return std::unexpected(shared.error());
  return (*shared)->with_model([](term::TerminalModel& m) { return m.screen_text(); });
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

std::uint32_t Registry::running_count() {
  std::uint64_t count = 0;
  std::lock_guard lock(terminals_mutex_);
  for (const auto& [id, shared] : terminals_) {
    if (shared->status().running()) ++count;
  }
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(count, std::numeric_limits<std::uint32_t>::max()));
}

std::optional<std::string> Registry::hold(std::string_view peer_id, const std::optional<std::string>& agent) {
  const auto id = find_running(peer_id);
  if (!id) return std::nullopt;
  if (auto text = screen_text(*id)) {
    if (auto reason = attention_->hold_reason(*text)) return reason;
  }
  if (agent && *agent == "codex") {
    const std::uint64_t now = sys::now_ms();
    const auto signed_now = static_cast<std::int64_t>(
        std::min<std::uint64_t>(now, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
    return usage_->codex_hold(peer_id, signed_now);
  }
  return std::nullopt;
}

void Registry::set_kind(std::string_view peer_id, AttentionKind kind) {
  std::lock_guard lock(terminals_mutex_);
  for (const auto& [id, shared] : terminals_) {
    if (shared->peer_id() != peer_id) continue;
    shared->with_tracker([&](AttentionTracker& tracker, RecordFile* record) {
      if (tracker.kind() != kind && record != nullptr) record->append(kind_change_line(sys::now_ms(), kind));
      tracker.set_kind(kind);
    });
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

void Registry::set_login_env(EnvPairs env) {
  {
    std::lock_guard lock(login_env_mutex_);
    login_env_ = std::move(env);
  }
  std::lock_guard lock(login_env_at_mutex_);
  login_env_at_ = std::chrono::steady_clock::now();
}

void Registry::set_login_capture(Capture capture) {
  auto held = std::make_shared<Capture>(std::move(capture));
  std::lock_guard lock(capture_mutex_);
  capture_ = std::move(held);
}

std::optional<std::string> Registry::login_var(std::string_view name) {
  std::lock_guard lock(login_env_mutex_);
  for (const auto& [key, value] : login_env_) {
    if (key == name) return value;
  }
  return std::nullopt;
}

std::optional<std::string> Registry::fresh_login_path(std::chrono::steady_clock::duration max_age) {
  bool fresh = false;
  {
    std::lock_guard lock(login_env_at_mutex_);
    if (login_env_at_) {
      const auto now = std::chrono::steady_clock::now();
      fresh = now < *login_env_at_ || now - *login_env_at_ <= max_age;
    }
  }
  std::shared_ptr<Capture> capture;
  {
    std::lock_guard lock(capture_mutex_);
    capture = capture_;
  }
  if (fresh || !capture || !*capture) return login_path();
  if (auto captured = (*capture)()) {
    set_login_env(std::move(*captured));
  } else {
    std::lock_guard lock(login_env_at_mutex_);
    login_env_at_ = std::chrono::steady_clock::now();
  }
  return login_path();
}

}  // namespace korvaled::terminals

/*
 * Starts a prepared transport command, waits for the one-line greeting from its far side, and
 * turns the same pipes into a host client session. Two threads owned by the guard serve the start:
 * one gathers error output, the other reads the greeting and hands it over through a channel. The
 * guard also owns the child process; ending it stops the child, raises the shared abandoned flag
 * and joins the threads. An ordinary failure ends the guard first and is then worded from the
 * gathered error output. On success the guard moves into the returned session.
 */
#include "host_client/remote_connect.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include <fmt/format.h>

#include "host_client/redial.h"
#include "platform/sys/channel.h"
#include "platform/sys/spawn.h"
#include "platform/sys/thread_set.h"
#include "platform/text/utf8.h"
#include "pty/tree.h"

namespace host_client::remote {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Bounds what a far side that never sends a newline can make this process store.
constexpr std::size_t kGreetingLimit = 8192;
constexpr std::size_t kErrorChunk = 4096;
// The whole line a far side sends when it has no service to offer. It carries no token, so
// parse_greeting would reject it.
constexpr std::string_view kNone = "korvale-proxy 1 none";
// How much of an unexpected line a message quotes.
constexpr std::size_t kQuoted = 200;

// Blocks until `fd` is readable or `abandoned` turns true (checked every
// 200 ms); false for the latter.
bool wait_readable(int fd, const std::atomic<bool>* abandoned) {
  for (;;) {
    if (abandoned != nullptr && abandoned->load()) return false;
    pollfd ready{fd, POLLIN, 0};
    // Without a flag there is nothing to recheck, so the wait has no limit. A hangup also makes
    // poll return above zero, and the caller's read then sees the end of the stream.
    const int n = ::poll(&ready, 1, abandoned != nullptr ? 200 : -1);
    if (n < 0 && errno != EINTR) return true;  // the read reports it
    if (n > 0) return true;
  }
}

// Reads the far side's error output into the collector until it ends; keeps
// reading past the limit so the child never blocks on a full pipe.
void collect_errors(std::shared_ptr<const sys::Fd> fd, std::shared_ptr<ErrorCollector> collector,
                    std::shared_ptr<std::atomic<bool>> abandoned) {
  char buffer[kErrorChunk];
  for (;;) {
    if (!wait_readable(fd->get(), abandoned.get())) break;
    const ssize_t n = ::read(fd->get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    collector->append(std::string_view(buffer, static_cast<std::size_t>(n)));
  }
  // Reached on every way out of the loop, whether end of stream, read error or abandonment, so a
  // wait_finished call doesn't sit out its full limit.
  collector->finish();
}

struct GreetingMessage {
  LineRead read;
};

// Redacts after cutting: a token value cut in the middle still follows its "token=", so the part
// that remains is hidden too.
std::string quoted_line(std::string_view line) {
  const std::string_view trimmed = ::text::trim(line);
  std::string shown(::text::cut_at_boundary(trimmed, kQuoted));
  if (shown.size() < trimmed.size()) shown += "…";
  return redact_tokens(shown);
}

}  // namespace

// ---- greeting and errors

std::optional<Greeting> parse_greeting(std::string_view line) {
  line = ::text::trim(line);
  if (line.size() < 15 || !line.starts_with("korvale-proxy 1")) return std::nullopt;
  Greeting greeting;
  bool has_token = false;
  std::string_view rest = line.substr(15);
  while (!rest.empty()) {
    std::size_t start = 0;
    while (start < rest.size() && std::isspace(static_cast<unsigned char>(rest[start]))) ++start;
    std::size_t end = start;
    while (end < rest.size() && !std::isspace(static_cast<unsigned char>(rest[end]))) ++end;
    const std::string_view word = rest.substr(start, end - start);
    if (word.starts_with("token=")) {
      greeting.token = std::string(word.substr(6));
      has_token = true;
    } else if (word.starts_with("version=")) {
      greeting.version = std::string(word.substr(8));
    }
    // Drops the word and the space before it, so each pass shortens the rest and the loop ends.
    rest = rest.substr(end);
  }
  if (!has_token || greeting.token.empty()) return std::nullopt;
  return greeting;
}

void ErrorCollector::append(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  // Checked before adding, so the text can pass the limit by one chunk; after that, further output
  // is dropped.
  if (text_.size() > kLimit) return;
  text_ += ::text::lossy_utf8(bytes);
}

std::string ErrorCollector::text() const {
  std::lock_guard lock(mutex_);
  return text_;
}

void ErrorCollector::finish() {
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
  }
  // Notified after the lock is released, so a woken waiter can take the mutex at once.
  finished_cv_.notify_all();
}

bool ErrorCollector::wait_finished(std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return finished_cv_.wait_for(lock, limit, [&] { return finished_; });
}

// Picks the error kind from the far side's words. A changed host key comes first, and its advice
// replaces the message entirely; a terminal service that didn't answer in time becomes busy;
// anything else is a protocol error. With no collected text the message stands alone, without a
// trailing colon.
ClientError link_failure(std::string_view message, std::string_view collected) {
  const std::string text(without_key_notes(collected));
  if (auto advice = explain_ssh(text)) return ClientError::host(*advice);
  // Only the shown copy is redacted; the searches below read the text as it came.
  const std::string shown = redact_tokens(text);
  if (text.find("terminal service") != std::string::npos && text.find("didn't answer within") != std::string::npos) {
    return ClientError::busy(fmt::format("{}: {}", message, shown));
  }
  if (text.empty()) return ClientError::protocol(std::string(message));
  return ClientError::protocol(fmt::format("{}: {}", message, shown));
}

LineRead read_line_bounded(int fd, std::size_t limit, const std::atomic<bool>* abandoned) {
  // One byte at a time: nothing past the line leaves the pipe, so the host
  // wire reader that takes over gets every byte after it.
  LineRead out;
  for (;;) {
    if (!wait_readable(fd, abandoned)) {
      out.error = true;
      return out;
    }
    char c = 0;
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      out.error = true;
      return out;
    }
    if (n == 0) break;
    // The byte that would exceed the limit has already been read and is dropped. With a limit of
    // 8192, the 8193rd byte sets too_long even if it is the newline.
    if (out.line.size() >= limit) {
      out.too_long = true;
      return out;
    }
    out.line += c;
    // The newline stays in the line, so an empty line in the result means the stream ended before
    // any byte came. A stream that ends mid-line returns what it had.
    if (c == '\n') break;
  }
  if (!::text::is_valid_utf8(out.line)) out.error = true;
  return out;
}

// ---- the transport's guard

struct TransportGuard::State {
  pid_t pid = -1;
  pty::tree::ProcessTree group;
  // Once the child is reaped its pid may be given to another process, so this flag keeps end()
  // from signalling or waiting for that pid again.
  bool reaped = false;
  std::shared_ptr<std::atomic<bool>> abandoned = std::make_shared<std::atomic<bool>>(false);
  sys::ThreadSet readers;
  // Guards that must outlast this transport, such as one whose connection it runs through; end()
  // ends them last, in the order they were added.
  std::vector<TransportGuard> after;
};

TransportGuard::TransportGuard(pid_t pid, bool own_group) : state_(std::make_unique<State>()) {
  state_->pid = pid;
  // Must match how the child was started. A child that inherited its group shares it with this
  // process, and killing that group would hit this process too.
  if (own_group) state_->group = pty::tree::ProcessTree::contain_std(pid);
}

TransportGuard::TransportGuard(TransportGuard&&) noexcept = default;

TransportGuard& TransportGuard::operator=(TransportGuard&& other) noexcept {
  if (this != &other) {
    // The old transport is ended before its state is replaced; overwriting the pointer alone would
    // leave the child running and unreaped.
    end();
    state_ = std::move(other.state_);
  }
  return *this;
}

TransportGuard::~TransportGuard() { end(); }

pid_t TransportGuard::pid() const { return state_ ? state_->pid : -1; }

std::shared_ptr<std::atomic<bool>> TransportGuard::abandoned() const {
  // A guard that has ended or been moved from gives a flag that is already true, so a late reader
  // stops at its first check.
  return state_ ? state_->abandoned : std::make_shared<std::atomic<bool>>(true);
}

// Does nothing on a second call or on a moved-from guard. It blocks until the child is reaped and
// the readers have joined.
void TransportGuard::end() {
  if (!state_) return;
  state_->group.kill();
  // The pid must be positive: kill with -1 would signal every process this user may signal.
  if (!state_->reaped && state_->pid > 0) {
    ::kill(state_->pid, SIGKILL);
    int status = 0;
    while (::waitpid(state_->pid, &status, 0) < 0 && errno == EINTR) {
    }
    state_->reaped = true;
  }
  // Raised before the join. A descendant may still hold a pipe open, so the readers can't count on
  // an end of stream; they see the flag within about 200 ms.
  state_->abandoned->store(true);
  state_->readers.stop();
  state_->readers.join();
  for (TransportGuard& next : state_->after) next.end();
  state_.reset();
}

void TransportGuard::then_end(TransportGuard after) {
  if (!state_) return;  // dropped here: it ends now
  state_->after.push_back(std::move(after));
}

std::expected<void, std::string> TransportGuard::spawn_reader(std::string name, std::move_only_function<void()> body) {
  if (!state_) return std::unexpected(std::string("the transport has ended"));
  if (auto started = state_->readers.spawn(std::move(name), std::move(body)); !started) {
    return std::unexpected(started.error().text());
  }
  return {};
}

// Polls every 50 ms without signalling the child, and a zero limit still checks once. A waitpid
// failure other than an interruption also counts as closed, since no child is left to wait for.
bool TransportGuard::wait_closed(std::chrono::milliseconds limit) {
  if (!state_ || state_->reaped) return true;
  const auto deadline = Clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t got = ::waitpid(state_->pid, &status, WNOHANG);
    if (got == state_->pid || (got < 0 && errno != EINTR)) {
      state_->reaped = true;
      return true;
    }
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
}

// ---- connecting

std::expected<RemoteSession, ClientError> connect_via_opts(sys::Command transport, std::string desktop_id,
                                                           host_wire::Access access, bool take_over,
                                                           const ConnectOpts& opts) {
  transport.stdin_mode = sys::StdinMode::Pipe;
  transport.stdout_mode = sys::OutputMode::Capture;
  transport.stderr_mode = sys::OutputMode::Capture;
  transport.timeout.reset();
  transport.group = opts.own_group ? sys::ProcessGroup::NewGroup : sys::ProcessGroup::Inherit;
  // Taken before the start so that a failed start can name the command it tried.
  const std::string line_text = command_line_text(transport);

  auto spawned = sys::spawn_process(transport);
  if (!spawned) return std::unexpected(missing_tool(transport.program, spawned.error(), line_text));
  // From here each early return ends the child through the guard's destructor, even where end()
  // isn't called.
  TransportGuard guard(spawned->pid, opts.own_group);
  sys::Fd stdin_pipe = std::move(spawned->stdin_pipe);
  if (!stdin_pipe.valid() || !spawned->stdout_pipe.valid() || !spawned->stderr_pipe.valid()) {
    return std::unexpected(ClientError::protocol("the transport has no pipes"));
  }
  // Shared because the greeting thread and, later, the host client read the same descriptor; it
  // closes when the last holder lets go.
  auto output = std::make_shared<const sys::Fd>(std::move(spawned->stdout_pipe));
  auto error_pipe = std::make_shared<const sys::Fd>(std::move(spawned->stderr_pipe));
  auto errors = std::make_shared<ErrorCollector>();
  const auto abandoned = guard.abandoned();

  // Whether the far side took the login: its program spoke (the greeting
  // line came), or ssh said so.
  bool greeted = false;
  // Kills and reaps the transport, then words the failure with what it said.
  auto fail = [&](std::string_view message) {
    stdin_pipe.reset();
    // Joins the error reader, so the text read below no longer changes.
    guard.end();
    (void)errors->wait_finished(500ms);
    const std::string said = errors->text();
    ClientError error = link_failure(message, said);
    if (greeted || took_login(said)) error.mark_after_login();
    return std::unexpected(std::move(error));
  };

  // The guard's threads: they end with the transport.
  if (!guard.spawn_reader("korvale-remote-stderr",
                          [error_pipe, errors, abandoned] { collect_errors(error_pipe, errors, abandoned); })) {
    return fail("the remote host did not answer");
  }
  auto greeting_channel = sys::make_channel<LineRead>();
  if (!guard.spawn_reader("korvale-remote-greeting", [output, greeting_channel, abandoned] {
        greeting_channel->send(read_line_bounded(output->get(), kGreetingLimit, abandoned.get()));
        greeting_channel->close();
      })) {
    return fail("the remote host did not answer");
  }

  auto deadline = Clock::now() + opts.greeting_timeout;
  auto last_check = Clock::now();
  std::optional<LineRead> read;
  for (;;) {
    sys::RecvStatus status = sys::RecvStatus::Ok;
    // Wakes at least every 200 ms so that a stop request, a hold and the deadline are noticed
    // while the greeting is pending.
    read = greeting_channel->recv_for(200ms, &status);
    if (read || status == sys::RecvStatus::Closed) break;
    // A requested stop is reported as closed, without the far side's error output.
    if (opts.stop_fd >= 0 && sys::stop_within(opts.stop_fd, 0ms)) {
      stdin_pipe.reset();
      guard.end();
      return std::unexpected(ClientError::closed());
    }
    const auto now = Clock::now();
    // Time spent on hold doesn't count against the timeout. Each pass adds only the time since the
    // previous one: with a 15 s timeout and a 40 s hold, the deadline moves to about 55 s.
    if (opts.hold && *opts.hold && (*opts.hold)()) deadline += now - last_check;
    last_check = now;
    if (now >= deadline) break;
  }
  if (!read) return fail("the remote host did not answer");
  if (read->too_long) return fail("unexpected answer from the remote host: " + quoted_line(read->line));
  // Error output still in the pipe when the guard ends may go unread, because the reader stops
  // once the flag is raised.
  if (read->error || read->line.empty()) {
    // Let the ending transport's last words arrive.
    (void)errors->wait_finished(200ms);
    return fail("the remote host closed the connection");
  }
  greeted = true;
  std::string_view line = read->line;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  // Tested before parsing, which would otherwise report this valid reply as an unexpected answer.
  if (line == kNone) {
    stdin_pipe.reset();
    guard.end();
    return std::unexpected(ClientError::no_daemon());
  }
  auto greeting = parse_greeting(line);
  if (!greeting) return fail("unexpected answer from the remote host: " + quoted_line(line));

  auto input = std::make_shared<const sys::Fd>(std::move(stdin_pipe));
  auto attached = HostClient::connect_over_until(transport::SharedStream{output, std::move(input)}, greeting->token,
                                                 std::move(desktop_id), access, take_over,
                                                 client::remote_capabilities(), std::nullopt);
  if (!attached) {
    // Returned unchanged so the caller still sees this kind; fail would reword it as one of
    // link_failure's kinds.
    if (attached.error().kind() == ClientError::Kind::RelayUnsupported) {
      guard.end();
      return std::unexpected(attached.error());
    }
    return fail(attached.error().text());
  }
  return RemoteSession{std::move(guard), std::move(greeting->version), std::move(greeting->token),
                       std::move(attached->records), std::move(attached->client)};
}

}  // namespace host_client::remote

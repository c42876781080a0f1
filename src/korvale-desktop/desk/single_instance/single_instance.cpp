/*
 * Makes this process the one desktop of a data folder, or hands its arguments to the copy that
 * already is. start_with tries an exclusive file lock: on success become_first opens a loopback
 * listener and publishes its address and token in two files; when the lock is held, hand_over
 * reads those files and sends one JSON line. In the first copy that line passes from listen_loop
 * to serve_connection and through the channel to the UI, whose ack releases the reply. The files
 * are written and removed only while the lock is held, so they belong to its holder.
 */
#include "korvale-desktop/desk/single_instance/single_instance.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "host_client/endpoint.h"
#include "platform/sys/process.h"
#include "platform/sys/socket.h"
#include "platform/sys/tcp.h"
#include "platform/sys/thread_set.h"
#include "platform/sys/atomic_file.h"
#include "platform/text/utf8.h"
#include "store/file_io.h"

namespace korvale_desktop::desk::single_instance {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr int kMaxConnections = 16;
// Counts the line feed: a request whose '\n' is at index 4095 is read, one at index 4096 is
// refused.
constexpr size_t kMaxLine = 4096;
constexpr auto kRequestTime = 2s;
constexpr auto kAckTime = 3s;


// The time left, kept within [low, high]. A passed deadline gives a negative difference and so
// `low`, which callers keep above zero because SO_RCVTIMEO takes 0 as no timeout at all.
std::chrono::milliseconds clamp_left(SteadyClock::time_point deadline, std::chrono::milliseconds low,
                                     std::chrono::milliseconds high) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
  return std::clamp(left, low, high);
}

void set_read_timeout(int fd, std::chrono::milliseconds t) {
  timeval tv{};
  // 1500 ms becomes 1 s and 500000 us; tv_usec has to stay below one million.
  tv.tv_sec = static_cast<time_t>(t.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((t.count() % 1000) * 1000);
  (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error return instead of a SIGPIPE that would end the process.
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Equal lengths, then every byte compared, whatever the first difference.
bool same_token(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// "127.0.0.1:{port}": the only address a first copy publishes.
std::optional<uint16_t> loopback_port(std::string_view address) {
  constexpr std::string_view prefix = "127.0.0.1:";
  if (!address.starts_with(prefix)) return std::nullopt;
  address.remove_prefix(prefix.size());
  uint16_t port = 0;
  auto [end, ec] = std::from_chars(address.data(), address.data() + address.size(), port);
  // from_chars stops at the first non-digit and reports overflow, so ports "80x", "70000" and "0"
  // are all refused.
  if (ec != std::errc() || end != address.data() + address.size() || port == 0) return std::nullopt;
  return port;
}

// Moved whole into the listening thread. The counter and the doorbell are shared because
// connection threads hold them too; `threads` is a plain pointer because the set joins this thread
// before it goes.
struct Listening {
  sys::Fd listener;
  std::string token;
  Activations activations;
  // The instance's: the listening thread and those of the connections.
  sys::ThreadSet* threads;
  std::shared_ptr<std::atomic<int>> connections;
  std::shared_ptr<Doorbell> doorbell;
};

// Every return before the reply closes the connection unanswered, which hand_over counts as a
// failed attempt.
void serve_connection(sys::Fd conn, const std::string& token, const Activations& activations,
                      const Doorbell& doorbell) {
  const auto deadline = SteadyClock::now() + kRequestTime;
  std::string received;
  size_t line_end = std::string::npos;
  char buf[512];
  while (line_end == std::string::npos) {
    if (SteadyClock::now() >= deadline) return;
    // Set again before each recv from the one deadline, so a peer sending byte by byte still gets
    // 2 s in total: after 1.5 s the next recv waits at most 500 ms.
    set_read_timeout(conn.get(), clamp_left(deadline, 1ms, kRequestTime));
    ssize_t n = ::recv(conn.get(), buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    received.append(buf, static_cast<size_t>(n));
    line_end = received.find('\n');
    if (line_end == std::string::npos && received.size() > kMaxLine) return;
  }
  // The last recv can bring the line feed in beyond the limit: with 4000 bytes held and 512 more
  // read, it may sit at index 4100.
  if (line_end >= kMaxLine) return;
  auto request = json::read<Request>(std::string_view(received).substr(0, line_end));
  if (!request || request->v != 1 || request->op != "activate" || !same_token(request->token, token)) return;
  sys::OneShot<bool> ack;
  if (!activations->send(Activation{request->version, std::move(request->args), ack.sender()})) return;
  // Rung after the send, so a UI woken by it finds the activation already in the channel.
  doorbell.ring();
  if (!ack.wait_for(kAckTime)) return;
  (void)send_all(conn.get(), std::string(kReply) + "\n");
}

void listen_loop(Listening state) {
  const int stop = state.threads->stop_fd();
  while (sys::readable_before_stop(state.listener.get(), stop)) {
    // The wait above already reported a connection, so accept needs no time of its own.
    auto accepted = sys::accept_for(state.listener.get(), 0ms);
    if (!accepted) {
      // A lasting error, such as no free descriptors, leaves the listener readable; without this
      // pause the loop would spin. A stop ends the pause early.
      if (sys::stop_within(stop, 200ms)) return;
      continue;
    }
    if (!*accepted) continue;
    sys::Fd conn = std::move(**accepted);
    // fetch_add returns the count before this connection: 15 lets it in as the sixteenth, 16 takes
    // the increment back and drops it.
    if (state.connections->fetch_add(1) >= kMaxConnections) {
      state.connections->fetch_sub(1);
      continue;  // closed at once
    }
    auto counter = state.connections;
    auto served = state.threads->spawn("korvale-single-instance-connection",
                                       [conn = std::move(conn), token = state.token, activations = state.activations,
                                        doorbell = state.doorbell, counter]() mutable {
                                         serve_connection(std::move(conn), token, activations, *doorbell);
                                         counter->fetch_sub(1);
                                       });
    // The slot is given back once: here when no thread started, otherwise at the end of the
    // thread.
    if (!served) counter->fetch_sub(1);
  }
}

std::expected<StartOutcome, sys::Error> become_first(const Files& files, store::WorkspaceLock lock,
                                                     std::string_view version) {
  std::error_code ignored;
  // With the lock held, files found here were left by an ended copy. They go first, so a later
  // copy doesn't try an old address while the listener is being set up.
  std::filesystem::remove(files.endpoint, ignored);
  std::filesystem::remove(files.token, ignored);

  auto listener = sys::tcp_listen_loopback(0);
  if (!listener) return std::unexpected(listener.error());
  const std::string address = "127.0.0.1:" + std::to_string(listener->port);
  auto token = host_client::endpoint::generate_token();
  if (!token) return std::unexpected(token.error());

  auto activations = sys::make_channel<Activation>();
  auto threads = std::make_unique<sys::ThreadSet>();
  auto doorbell = std::make_shared<Doorbell>();
  // Accepting starts before the address is published, so a copy that reads the endpoint file finds
  // a listener behind it.
  auto listening = threads->spawn("korvale-single-instance",
                                  [state = Listening{std::move(listener->fd), *token, activations, threads.get(),
                                                     std::make_shared<std::atomic<int>>(0), doorbell}]() mutable {
                                    listen_loop(std::move(state));
                                  });
  if (!listening) {
    return std::unexpected(sys::Error::from_errno(EAGAIN, "spawn korvale-single-instance"));
  }
  // On a failure below, `threads` going stops and joins the listening thread.
  if (auto written = host_client::endpoint::write_secret(files.token, *token); !written) {
    return std::unexpected(written.error());
  }
  const std::string endpoint = json::write(Endpoint{1, address, static_cast<uint32_t>(::getpid()), std::string(version)});
  if (auto written = sys::write_private(files.endpoint, endpoint); !written) return std::unexpected(written.error());
  return First{std::make_unique<Instance>(files, std::move(lock), activations, std::move(threads), doorbell)};
}

// One hand-over attempt; true when the running copy confirmed.
bool hand_over(const Files& files, std::string_view version, const std::vector<std::string>& args,
               SteadyClock::time_point deadline) {
  auto endpoint_text = store::read_file(files.endpoint);
  // The first copy may hold the lock but not have published yet; false makes start_with try again
  // after its pause.
  if (!endpoint_text || !*endpoint_text) return false;
  auto endpoint = json::read<Endpoint>(**endpoint_text);
  if (!endpoint) return false;
  auto token_text = store::read_file(files.token);
  if (!token_text || !*token_text) return false;
  auto port = loopback_port(endpoint->address);
  if (!port) return false;
  auto conn = sys::tcp_connect_loopback(*port, clamp_left(deadline, 100ms, 2000ms));
  if (!conn) return false;
  // The 5 s cap equals the 2 s for the request plus the 3 s for the ack on the serving side.
  set_read_timeout(conn->get(), clamp_left(deadline, 100ms, 5000ms));
  // The token is trimmed because same_token compares lengths first: one trailing line feed from
  // the file would fail the request.
  const std::string line =
      json::write(Request{1, std::string(text::trim(**token_text)), "activate", std::string(version), args});
  if (!send_all(conn->get(), line + "\n")) return false;
  std::string reply;
  char buf[64];
  while (reply.find('\n') == std::string::npos && reply.size() < kMaxLine) {
    ssize_t n = ::recv(conn->get(), buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    reply.append(buf, static_cast<size_t>(n));
  }
  // Without a line feed, find gives npos and the whole text is compared, so an empty or cut-off
  // reply counts as unconfirmed.
  return text::trim(reply.substr(0, reply.find('\n'))) == kReply;
}

}  // namespace

Files Files::in(const std::filesystem::path& state_dir) {
  const auto run = state_dir / kRunFolder;
  return Files{run / kLockFile, run / kEndpointFile, run / kTokenFile};
}

void Doorbell::set(std::function<void()> ring) {
  std::lock_guard lock(mu_);
  ring_ = std::move(ring);
}

// The callback is copied under the lock and called outside it, so it may itself call set. A call
// already under way can therefore outlast set(nullptr), and what it uses must live until the
// connection threads are joined.
void Doorbell::ring() const {
  std::function<void()> ring;
  {
    std::lock_guard lock(mu_);
    ring = ring_;
  }
  if (ring) ring();
}

Instance::Instance(Files files, store::WorkspaceLock lock, Activations activations,
                   std::unique_ptr<sys::ThreadSet> threads, std::shared_ptr<Doorbell> doorbell)
    : files_(std::move(files)),
      lock_(std::move(lock)),
      activations_(std::move(activations)),
      threads_(std::move(threads)),
      doorbell_(std::move(doorbell)) {}

Instance::~Instance() {
  if (!threads_) return;  // moved from
  // Stopping comes first so that no new connections are taken during the teardown. The files must
  // go before the lock does: a waiting copy can take the lock at once and publish its own, which a
  // later remove would delete.
  threads_->stop();
  std::error_code ignored;
  std::filesystem::remove(files_.endpoint, ignored);
  std::filesystem::remove(files_.token, ignored);
  doorbell_->set(nullptr);
  if (activations_) activations_->close();
  // No thread of this copy runs once the lock is free.
  threads_->join();
  lock_.reset();
}

std::expected<StartOutcome, sys::Error> start(const std::filesystem::path& state_dir, std::string_view version,
                                                  const std::optional<std::string>& activation_token) {
  std::vector<std::string> args;
  if (activation_token) args.push_back(*activation_token);
  return start_with(state_dir, version, std::move(args));
}

std::expected<StartOutcome, sys::Error> start_with(const std::filesystem::path& state_dir, std::string_view version,
                                                   std::vector<std::string> args, StartTiming timing) {
  const Files files = Files::in(state_dir);
  const auto deadline = SteadyClock::now() + timing.deadline;
  // Each round tries the lock again, so a waiting copy becomes the first one if the running copy
  // ends meanwhile.
  for (;;) {
    auto lock = store::WorkspaceLock::acquire(files.lock);
    if (lock) return become_first(files, std::move(*lock), version);
    // Only Held means that another copy runs; for other lock errors there is nobody to ask, and
    // the caller gets the error.
    if (lock.error().kind != store::lock::LockError::Kind::Held) return std::unexpected(lock.error().source);
    if (hand_over(files, version, args, deadline)) return Activated{};
    // Checked after the attempt, so even a zero deadline allows one hand-over, and a slow attempt
    // can run past the deadline.
    if (SteadyClock::now() >= deadline) return NotAnswering{};
    std::this_thread::sleep_for(timing.retry_pause);
  }
}

std::optional<std::string> activation_token_argument(const char* xdg_activation_token,
                                                     const char* desktop_startup_id) {
  const char* value = nullptr;
  // An empty variable counts as unset: "" and "id-7" give "--activation-token=id-7".
  if (xdg_activation_token && *xdg_activation_token) {
    value = xdg_activation_token;
  } else if (desktop_startup_id && *desktop_startup_id) {
    value = desktop_startup_id;
  }
  if (!value) return std::nullopt;
  return std::string("--activation-token=") + value;
}

std::string not_answering(const std::optional<std::filesystem::path>& folder) {
  if (folder) {
    return "Korvale is already running for the data folder " + folder->string() +
           " but isn't answering. Wait a moment, or close it and open Korvale again.";
  }
  return "Korvale is already running but isn't answering. Wait a moment, or close it and open Korvale again.";
}

void alert(const std::string& text) {
  std::fprintf(stderr, "korvale-desktop: %s\n", text.c_str());
  std::fflush(stderr);
  sys::Command zenity;
  zenity.program = "zenity";
  zenity.args = {"--warning", "--no-markup", "--title=Korvale", "--text", text};
  zenity.stdout_mode = sys::OutputMode::Null;
  zenity.stderr_mode = sys::OutputMode::Null;
  // kdialog is tried only when zenity can't be run or exits with a failure.
  if (auto done = sys::run(zenity); done && done->status.success()) return;
  // zenity gets the raw text thanks to --no-markup. kdialog may show its text as rich text, where
  // a folder named "a<b" would be read as the start of a tag.
  std::string escaped;
  for (char c : text) {
    if (c == '&') {
      escaped += "&amp;";
    } else if (c == '<') {
      escaped += "&lt;";
    } else if (c == '>') {
      escaped += "&gt;";
    } else {
      escaped += c;
    }
  }
  sys::Command kdialog;
  kdialog.program = "kdialog";
  kdialog.args = {"--title", "Korvale", "--sorry", escaped};
  kdialog.stdout_mode = sys::OutputMode::Null;
  kdialog.stderr_mode = sys::OutputMode::Null;
  (void)sys::run(kdialog);
}

}  // namespace korvale_desktop::desk::single_instance

#pragma once

#include <sys/types.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "host_client/host_client.h"
#include "host_client/remote.h"
#include "host_wire/attach.h"
#include "platform/sys/fd.h"
#include "platform/sys/process.h"

// Attaching to the host service of another machine through a transport
// process (ssh or wsl.exe running `korvaled --proxy`) whose standard input
// and output carry the host wire stream.
//
//   auto proxy = remote::ssh_command(host, port, server_path, askpass);
//   auto session = remote::connect_via_opts(*proxy, desktop_id, host_wire::Access::Writable, take_over,
//                                           {.greeting_timeout = 45s, .hold = prompt_waiting, .own_group = true});
//   if (!session) return show(session.error().text());
//   session->client->terminal(...);          // a HostClient like a local one
//   while (auto batch = session->records.recv()) apply(*batch);
//   // later: ask the far service to stop, then session->transport.wait_closed(10s)
//
// The far end first writes one greeting line: "korvale-proxy 1 token={}
// version={}" (attached to a running service) or "korvale-proxy 1 none"
// (--if-running, no service). The line is read with a bound of 8 KiB; the
// bytes after it stay in the pipe for the host wire reader. Each attempt runs
// two threads: "korvale-remote-stderr" (collects the far side's error
// output, at most 16 KiB) and "korvale-remote-greeting" (reads the one
// line). A failed attempt always kills and reaps the transport before it
// returns; texts shown from the far side never carry its token.
namespace host_client::remote {

struct ConnectOpts {
  std::chrono::milliseconds greeting_timeout{45'000};
  // While it returns true (a password prompt of this link waits for the
  // user) the greeting wait does not count down. Called on the connecting
  // thread; must be cheap.
  std::shared_ptr<std::function<bool()>> hold;
  // Start the transport as the leader of a new process group, so that
  // ending it ends everything it started.
  bool own_group = false;
  // Once readable (the caller's owner is stopping), the greeting wait ends
  // the transport and fails with Closed. -1: none.
  int stop_fd = -1;
};

struct Greeting {
  std::string token;    // never empty
  std::string version;  // empty when the line had none
  friend bool operator==(const Greeting&, const Greeting&) = default;
};

// "korvale-proxy 1" then words; a token= word is required and not empty,
// later words replace earlier ones, other words are ignored.
std::optional<Greeting> parse_greeting(std::string_view line);

// Owns the transport process of a remote link (and its process group when
// it has one); dropping it ends them: SIGHUP to the group, SIGKILL two
// seconds later, the child killed and reaped. One owner at a time calls its
// members (it is moved between threads, not shared).
class TransportGuard {
 public:
  // A started transport (sys::spawn_process): this guard reaps `pid`.
  TransportGuard(pid_t pid, bool own_group);
  TransportGuard(TransportGuard&&) noexcept;
  TransportGuard& operator=(TransportGuard&&) noexcept;
  ~TransportGuard();

  // Waits up to `limit` (checking every 50 ms) for the transport to end by
  // itself; true when it has (or its state can no longer be read). Kills
  // nothing.
  bool wait_closed(std::chrono::milliseconds limit);
  pid_t pid() const;
  // Ends the transport now, as dropping the guard does.
  void end();
  // Set once the transport has been ended: readers of its pipes let go.
  std::shared_ptr<std::atomic<bool>> abandoned() const;
  // Runs a reader of the transport's pipes on a thread the guard owns: one
  // that looks at abandoned() within a moment, for end() joins it. Fails
  // when the system has no thread to give (or the guard is empty).
  std::expected<void, std::string> spawn_reader(std::string name, std::move_only_function<void()> body);
  // `after` is ended too, right after this guard's own transport: a
  // connection's master goes with the last run through it.
  void then_end(TransportGuard after);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Members in this order so that dropping a session drops the client first,
// then the guard, which ends the transport.
struct RemoteSession {
  TransportGuard transport;
  std::string version;
  // The far service's token, from its greeting: the same as this computer's
  // own service's when the machine is this computer, as the same user.
  std::string token;
  host_client::Receiver<host_wire::terminal::TerminalRecords> records;
  std::shared_ptr<client::HostClient> client;
};

// Starts `transport` with its three standard streams as pipes, reads the
// greeting, hand-shakes and attaches. Errors: missing_tool's; NoDaemon for
// "korvale-proxy 1 none"; RelayUnsupported; Host (ssh's changed-key
// advice); Busy (the far proxy's service did not answer in time); Protocol
// "the remote host did not answer", "the remote host closed the
// connection", "unexpected answer from the remote host: {}", "the transport
// has no pipes" or a handshake error's text, each followed by ": " and the
// far side's error output when it wrote any.
std::expected<RemoteSession, ClientError> connect_via_opts(sys::Command transport, std::string desktop_id,
                                                           host_wire::Access access, bool take_over,
                                                           const ConnectOpts& opts);

// The one login of a connect over ssh: `ssh -N` as the master of a
// connection at `socket`, running nothing on the far side. The connect's
// runs (the server's probe and uploads, then the proxy) go through it
// (through_connection, HostShell::Ssh::through), so that the machine takes
// one login however many runs a connect makes, and a failure before the
// master stands is ssh's own, before any login.
struct SshMaster {
  TransportGuard guard;
  std::filesystem::path socket;
};

// Starts the master and waits until it listens at `socket` (the machine
// took the login), it ends (the error as connect_via_opts words it, ssh's
// own words after it), the greeting time of `opts` passes (held while
// `hold` says so) or `stop_fd` becomes readable (Closed).
std::expected<SshMaster, ClientError> open_master(std::string_view host, std::optional<std::uint16_t> port,
                                                  const std::optional<AskpassEnv>& askpass,
                                                  const std::filesystem::path& socket, const ConnectOpts& opts);

// What the error reader collected: the first 16,383 bytes and at most one
// more read. Thread-safe.
class ErrorCollector {
 public:
  static constexpr std::size_t kLimit = 16'383;
  // Appends `bytes` (invalid UTF-8 replaced) while the text holds at most
  // kLimit bytes; drops them after.
  void append(std::string_view bytes);
  std::string text() const;
  // The reader reached the end of its stream.
  void finish();
  // Waits up to `limit` for finish(); true when it came.
  bool wait_finished(std::chrono::milliseconds limit) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable finished_cv_;
  std::string text_;
  bool finished_ = false;
};

// The error a failed attempt returns, given the far side's collected error
// output: Host with explain_ssh's advice, Busy for a proxy whose service did
// not answer, else Protocol "{message}" or "{message}: {text}" (tokens
// redacted).
ClientError link_failure(std::string_view message, std::string_view collected);

// Reads one line (up to and including "\n", or to end of file) without
// reading past it; at most `limit` bytes. Nothing on a read error, on
// invalid UTF-8, or when the line is longer than the limit (`too_long` set).
struct LineRead {
  std::string line;  // empty: end of file before any byte
  bool error = false;
  bool too_long = false;
};
// `abandoned`, when given, is checked every 200 ms: once true the read
// stops as an error.
LineRead read_line_bounded(int fd, std::size_t limit, const std::atomic<bool>* abandoned = nullptr);

}  // namespace host_client::remote

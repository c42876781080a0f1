#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host_wire/frame.h"
#include "platform/sys/channel.h"
#include "platform/sys/fd.h"
#include "platform/sys/process.h"

// For tests and benchmarks that drive a real korvaled: the program started
// as a process of its own in a given state folder (killed when the handle
// goes), and a small host wire client over its socket.
namespace korvaled::testing {

using namespace std::chrono_literals;
namespace hw = host_wire;

// One host wire connection. A reader thread takes every frame off the
// socket; answers are matched to requests by id, and whatever arrives
// meanwhile (pushes, live terminal records) is kept in arrival order.
class WireClient {
 public:
  static std::expected<std::unique_ptr<WireClient>, std::string> connect(const std::filesystem::path& socket);
  ~WireClient();
  WireClient(const WireClient&) = delete;
  WireClient& operator=(const WireClient&) = delete;

  // Sends a request; its id.
  std::uint64_t send(hw::FrameBody body);
  // Sends bytes as they are (broken frames, for tests of the reader).
  bool send_raw(std::string_view bytes);
  // Ends what this side sends; the host then reads the end of the stream.
  void close_write();

  // The answer to `request_id`; frames before it stay in the backlog.
  std::optional<hw::FrameBody> reply(std::uint64_t request_id, std::chrono::milliseconds limit = 10s);
  std::optional<hw::FrameBody> call(hw::FrameBody body, std::chrono::milliseconds limit = 10s) {
    return reply(send(std::move(body)), limit);
  }
  // The first frame without a request id that `match` accepts, taken out of
  // the backlog (others stay).
  std::optional<hw::FrameBody> push(const std::function<bool(const hw::FrameBody&)>& match,
                                    std::chrono::milliseconds limit = 10s);
  // Every pushed frame that arrived so far (left in the backlog).
  std::vector<hw::HostFrame> backlog();

  // Handshake with the full request of this system; the negotiated words.
  std::optional<hw::NegotiatedHandshake> handshake();
  std::optional<hw::AttachmentAdmission> attach(const std::string& desktop_id, const std::string& token,
                                                hw::Access access = hw::Access::Writable, bool take_over = false);

  // Stops taking frames off the socket, or takes them again: a desktop that
  // reads nothing for a while, and answers no ping. A frame being read when
  // the hold begins still arrives (a ping is answered once the hold ends).
  void hold_reading(bool held);
  // The service's pings answered so far (the reader answers each at once,
  // as a desktop does; none reaches the backlog).
  std::size_t pings_answered() const { return pings_.load(); }
  // Reads on but answers none of the service's pings, or sends the answers
  // held back (late, in order) and answers at once again: a desktop whose
  // window stopped while its connection's own threads run on.
  void hold_pongs(bool held);
  // Hands every frame not taken yet, and each one that arrives, to `seen`
  // in arrival order without keeping it, until `seen` returns true (then
  // true) or the time is up. Made for large outputs.
  bool watch_frames(const std::function<bool(const hw::HostFrame&)>& seen, std::chrono::milliseconds limit);

  // True once the host has closed the connection (within `limit`).
  bool wait_closed(std::chrono::milliseconds limit = 5s);
  // Why reading stopped: empty for a clean end.
  std::string read_error();

  // ---- bridges: the bridge endpoint the host answers a topology with, or
  // nothing when it refuses.
  std::optional<std::string> bridge_sync(const hw::bridge::Topology& topology);

  // ---- terminals: records per terminal, replay and live, in order.
  std::optional<hw::terminal::TerminalOperationResult> terminal(hw::terminal::TerminalOperation op,
                                                                std::chrono::milliseconds limit = 10s);
  // Creates the terminal and attaches to it, so its output comes here; 0
  // when either is refused.
  std::uint64_t open_attached(hw::terminal::op::Create create);
  // Waits until the output of `terminal_id` that arrived holds `needle`.
  bool wait_output(std::uint64_t terminal_id, std::string_view needle, std::chrono::milliseconds limit = 10s);
  // Records of a terminal received so far (gap notices included).
  std::vector<hw::terminal::TerminalRecord> records(std::uint64_t terminal_id);
  // Hands every record of `terminal_id` that has arrived or arrives to
  // `seen` without keeping it, until `seen` returns true (then true) or the
  // time is up. Made for large outputs.
  bool watch_records(std::uint64_t terminal_id, const std::function<bool(const hw::terminal::TerminalRecord&)>& seen,
                     std::chrono::milliseconds limit = 10s);
  // The same over every terminal at once: each record that has arrived or
  // arrives goes to `seen` with its terminal's id (each terminal's records
  // in order), until `seen` returns true (then true) or the time is up.
  bool watch_all_records(const std::function<bool(std::uint64_t, const hw::terminal::TerminalRecord&)>& seen,
                         std::chrono::milliseconds limit);
  std::string output(std::uint64_t terminal_id);

 private:
  explicit WireClient(sys::Fd fd);
  void read_loop();
  // Moves arrived frames into the backlog and the record store; waits at
  // most until `deadline` for the next one. False once nothing more comes.
  bool pump(std::chrono::steady_clock::time_point deadline);
  void absorb(hw::HostFrame frame);
  // The next batch of terminal records (of `only`, when given), other frames
  // absorbed on the way; nothing once the time is up or the host closed.
  std::optional<hw::terminal::TerminalRecords> next_records(std::chrono::steady_clock::time_point deadline,
                                                            std::optional<std::uint64_t> only = std::nullopt);

  sys::Fd fd_;
  std::mutex write_mutex_;  // requests and the reader's pongs, a frame at a time
  std::atomic<std::size_t> pings_{0};
  // Before `write_mutex_`.
  std::mutex pongs_mutex_;
  bool pongs_held_ = false;
  std::vector<hw::HostFrame> held_pongs_;
  std::mutex hold_mutex_;
  std::condition_variable hold_changed_;
  bool held_ = false;
  std::thread reader_;
  std::shared_ptr<sys::Channel<hw::HostFrame>> incoming_ = std::make_shared<sys::Channel<hw::HostFrame>>();
  std::mutex error_mutex_;
  std::string read_error_;
  std::uint64_t next_id_ = 1;
  std::deque<hw::HostFrame> backlog_;
  std::map<std::uint64_t, std::vector<hw::terminal::TerminalRecord>> records_;
  bool closed_ = false;
};

struct ServiceOptions {
  std::vector<std::string> extra_args;
  std::map<std::string, std::string> env;  // on top of the test's own
  std::vector<std::string> env_remove;     // names dropped after that
  // A program with its arguments that runs the service's command line,
  // which follows them (and which it must exec, so the service keeps its
  // process id): say, one that gives it a mount namespace of its own.
  std::vector<std::string> launcher;
};

// A korvaled started with --state-dir; killed when the handle goes.
// The variable that marks a test service's processes.
inline constexpr std::string_view kServiceMark = "KORVALE_TEST_SERVICE";

class ServiceProcess {
 public:
  // The program the tests run: $KORVALED_BIN.
  static std::filesystem::path program();

  static std::expected<std::unique_ptr<ServiceProcess>, std::string> start(const std::filesystem::path& state_dir,
                                                                           ServiceOptions options = {});
  ~ServiceProcess();

  const std::filesystem::path& state_dir() const { return state_dir_; }
  std::filesystem::path run_dir() const { return state_dir_ / "run"; }
  // Where its sockets are, as its endpoint file says (the bridges' lie beside
  // "korvaled.sock"); the run folder while the file names none.
  std::filesystem::path socket_dir() const;
  std::filesystem::path socket() const { return socket_dir() / "korvaled.sock"; }
  std::string token() const;
  pid_t pid() const;

  std::expected<std::unique_ptr<WireClient>, std::string> connect() const { return WireClient::connect(socket()); }
  // A client that is hand-shaken and attached with the token.
  std::unique_ptr<WireClient> attached(const std::string& desktop_id, hw::Access access = hw::Access::Writable,
                                       bool take_over = false) const;

  // Waits for the process to end; its output, or nothing when it still runs.
  std::optional<sys::Output> wait_exit(std::chrono::milliseconds limit);

 private:
  ServiceProcess(std::filesystem::path state_dir, sys::Child child)
      : state_dir_(std::move(state_dir)), child_(std::move(child)) {}
  // Notes the socket folder when the endpoint file is this service's own.
  void remember_sockets();
  std::filesystem::path state_dir_;
  std::optional<sys::Child> child_;
  bool ended_ = false;
  // "KORVALE_TEST_SERVICE=<mark>": in the environment of the service and of
  // all it starts, ended with the handle.
  std::string mark_;
  // The socket folder this service named, once seen: it lies outside the
  // test's folder and goes with the handle.
  std::optional<std::filesystem::path> sockets_;
};

// The environment every test service gets: no login shell capture, a plain
// /bin/sh for login-shell terminals.
std::map<std::string, std::string> quiet_env();

// For a test that measures the service's memory: under AddressSanitizer
// (this build's), a small quarantine, so that memory freed counts as freed.
ServiceOptions measured_memory(ServiceOptions options = {});

}  // namespace korvaled::testing

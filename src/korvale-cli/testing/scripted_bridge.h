#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bridge_wire/command.h"
#include "bridge_wire/envelope.h"
#include "bridge_wire/peer.h"
#include "bridge_wire/response.h"
#include "bridge_wire/task.h"
#include "bridge_wire/task_result.h"
#include "platform/sys/fd.h"

// A bridge for the tool's tests, speaking the real bridge wire: it listens
// on a Unix socket in a folder of the test's (and, when asked, on loopback
// TCP), answers each request line with one reply line, and keeps a small
// task model so that several korvale processes can send, take, finish and
// wait for tasks through it. Any command kind can be scripted instead.
//
//   ScriptedBridge bridge(temp.path());
//   bridge.add_peer("terminal-1", "tok-a", "A");
//   bridge.add_peer("terminal-2", "tok-b", "B");
//   run korvale with bridge.terminal_env("terminal-1") ...
//   EXPECT_EQ(bridge.requests_of(CommandKind::SendTask).size(), 1u);
namespace korvale_cli::testing {

class ScriptedBridge {
 public:
  struct Options {
    bool tcp = false;  // also listen on 127.0.0.1, answering identify
    // The identify answer's endpoint name; the socket file gets this name.
    std::string endpoint_name = "w-0123456789abcdef0123456789abcdef.sock";
  };

  explicit ScriptedBridge(const std::filesystem::path& folder);
  ScriptedBridge(const std::filesystem::path& folder, Options options);
  ~ScriptedBridge();
  ScriptedBridge(const ScriptedBridge&) = delete;
  ScriptedBridge& operator=(const ScriptedBridge&) = delete;

  // A terminal the bridge knows: its credentials and its name on the canvas.
  void add_peer(const std::string& peer_id, const std::string& token, const std::string& name);

  // The answer to a request of one kind instead of the task model's; none
  // means the line is read and never answered (the connection stays open
  // until the tool gives up on it).
  using Script = std::function<std::optional<bridge_wire::WireResponse>(const bridge_wire::WireRequest&)>;
  void script(bridge_wire::CommandKind kind, Script answer);
  // Answers the next `count` requests of a kind with the script, then the
  // task model takes over again.
  void script_times(bridge_wire::CommandKind kind, size_t count, Script answer);

  // Every request line that decoded, in the order they came.
  std::vector<bridge_wire::WireRequest> requests() const;
  std::vector<bridge_wire::WireRequest> requests_of(bridge_wire::CommandKind kind) const;
  // The raw lines as they arrived (those that did not decode too).
  std::vector<std::string> lines() const;
  // Waits until `count` requests of a kind have come.
  bool wait_for(bridge_wire::CommandKind kind, size_t count,
                std::chrono::milliseconds limit = std::chrono::seconds(30)) const;

  // The tasks the model made, in order.
  std::vector<bridge_wire::TaskDelivery> tasks() const;

  const std::filesystem::path& socket_path() const { return socket_path_; }
  std::optional<uint16_t> tcp_port() const { return tcp_port_; }
  // KORVALE_BRIDGE_SOCKET, KORVALE_PEER_ID and KORVALE_PEER_TOKEN of a
  // terminal of this peer (and KORVALE_BRIDGE_TCP with the TCP listener).
  std::map<std::string, std::string> terminal_env(const std::string& peer_id) const;

 private:
  struct Peer {
    std::string token;
    std::string name;
  };
  struct Scripted {
    Script answer;
    std::optional<size_t> left;  // none: every time
  };

  void accept_loop(int listen_fd, bool tcp);
  void serve(sys::Fd conn, bool tcp);
  // The answer to a decoded request; none: never answer.
  std::optional<bridge_wire::WireResponse> respond(const bridge_wire::WireRequest& request);
  bridge_wire::WireResponse carry_out(const bridge_wire::WireRequest& request, std::unique_lock<std::mutex>& lock);
  std::optional<std::string> resolve(const std::string& name) const;
  bridge_wire::PeerSummary summary(const std::string& peer_id) const;

  Options options_;
  std::filesystem::path socket_path_;
  std::optional<uint16_t> tcp_port_;
  sys::Fd unix_listener_;
  sys::Fd tcp_listener_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  std::map<std::string, Peer> peers_;
  std::map<bridge_wire::CommandKind, Scripted> scripts_;
  std::vector<bridge_wire::WireRequest> requests_;
  std::vector<std::string> lines_;
  std::vector<bridge_wire::TaskDelivery> tasks_;
  std::map<std::string, bridge_wire::TaskResult> results_;
  std::map<std::pair<std::string, std::string>, std::string> keys_;  // (sender, key) -> task id
  std::vector<int> open_connections_;
  std::vector<std::thread> connection_threads_;  // added by the accept threads, under mutex_
  std::vector<std::thread> accept_threads_;
};

}  // namespace korvale_cli::testing

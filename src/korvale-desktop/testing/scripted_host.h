#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host_client/host_client.h"
#include "host_client/testing/fake_host.h"
#include "host_wire/frame.h"

// A host on the real wire whose answers the test writes: it offers the
// capabilities given, answers each request by the newest rule that takes
// it (otherwise as a quiet host would: an empty terminal list, accepted
// subscriptions, an empty queue), and keeps every request it got.
//
//   ScriptedHost host({"bridge"});
//   host.on([](const FrameBody& body) -> std::optional<FrameBody> {
//     if (std::holds_alternative<body::BridgeSync>(body)) return error_response(...);
//     return std::nullopt;
//   });
//   auto attached = host.connect();
//   ... run the hub on attached.client ...
//   EXPECT_TRUE(host.wait_for(is<body::BridgeSync>));
namespace korvale_desktop::testing {

namespace hw = host_wire;

class ScriptedHost {
 public:
  using Rule = std::function<std::optional<hw::FrameBody>(const hw::FrameBody& request)>;
  using Test = std::function<bool(const hw::FrameBody& request)>;

  explicit ScriptedHost(std::vector<std::string> capabilities, std::uint64_t host_epoch = 77);
  ~ScriptedHost();
  ScriptedHost(const ScriptedHost&) = delete;
  ScriptedHost& operator=(const ScriptedHost&) = delete;

  // A client attached to this host, as a desktop attaches.
  host_client::Attached connect(std::string desktop_id = "desk-test");

  // Tried before the rules given earlier; nothing: the next rule decides.
  void on(Rule rule);
  void push(hw::FrameBody body);
  // Hangs up: the client sees the connection end.
  void close();

  std::vector<hw::FrameBody> requests() const;
  size_t count(const Test& test) const;
  // True once `count` requests that pass the test have arrived.
  bool wait_for(const Test& test, size_t count = 1, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

 private:
  void respond();

  host_client::testing::FakeHost host_;
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::vector<Rule> rules_;
  std::vector<hw::FrameBody> requests_;
  std::atomic<bool> stopping_{false};
  std::thread responder_;
};

// A test for requests of one kind.
template <typename Body>
bool is(const hw::FrameBody& request) {
  return std::holds_alternative<Body>(request);
}

// A terminal operation of one kind.
template <typename Op>
bool is_terminal(const hw::FrameBody& request) {
  const auto* op = std::get_if<hw::body::TerminalOperation>(&request);
  return op != nullptr && std::holds_alternative<Op>(op->payload);
}

}  // namespace korvale_desktop::testing

/*
 * Plays the host's side of a connection for tests. A responder thread takes each request from the
 * fake host, asks the rules and falls back to a quiet answer, replies, then records the request
 * and wakes waiters. Rules and recorded requests are shared with the test's threads under one
 * mutex.
 */
#include "korvale-desktop/testing/scripted_host.h"

#include <condition_variable>

#include "host_client/host_client.h"
#include "host_wire/errors.h"

namespace korvale_desktop::testing {
namespace {

namespace body = hw::body;
namespace terminal = hw::terminal;

// How a host with nothing to say answers.
hw::FrameBody quiet_answer(const hw::FrameBody& request) {
  // Terminal operations not matched here fall through to the plain ok at the end.
  if (const auto* op = std::get_if<body::TerminalOperation>(&request)) {
    if (std::holds_alternative<terminal::op::List>(op->payload)) {
      return body::TerminalOperationResult{terminal::result::Terminals{}};
    }
    if (std::holds_alternative<terminal::op::Close>(op->payload)) {
      return body::TerminalOperationResult{terminal::result::Closed{}};
    }
    if (std::holds_alternative<terminal::op::Input>(op->payload)) {
      return body::TerminalOperationResult{terminal::result::Written{}};
    }
    if (std::holds_alternative<terminal::op::Attach>(op->payload)) {
      return body::TerminalOperationResult{terminal::result::Attached{1, 1, 0}};
    }
    if (std::holds_alternative<terminal::op::Resize>(op->payload)) {
      return body::TerminalOperationResult{terminal::result::Resized{}};
    }
  }
  if (is<body::AttentionSubscribe>(request)) return body::AttentionSnapshot{};
  if (is<body::BridgeQueue>(request)) return body::BridgeQueued{};
  if (is<body::BridgeSync>(request)) return body::BridgeSynced{"w-test.sock"};
  return hw::ok_response();
}

}  // namespace

ScriptedHost::ScriptedHost(std::vector<std::string> capabilities, std::uint64_t host_epoch)
    : host_(host_client::testing::FakeHostOptions{.capabilities = std::move(capabilities), .host_epoch = host_epoch}),
      responder_([this] { respond(); }) {}

ScriptedHost::~ScriptedHost() {
  // The flag goes up before the close, and both before the join, so the loop ends at its next
  // check.
  stopping_.store(true);
  host_.close();
  if (responder_.joinable()) responder_.join();
}

host_client::Attached ScriptedHost::connect(std::string desktop_id) {
  auto attached = host_client::HostClient::connect_over_until(host_.client_stream(), "token", std::move(desktop_id),
                                                              hw::Access::Writable, true,
                                                              host_client::client::remote_capabilities(), std::nullopt);
  // A failed attach throws, so a test never goes on with an empty result.
  if (!attached) throw std::runtime_error("scripted host: " + attached.error().text());
  return std::move(*attached);
}

void ScriptedHost::on(Rule rule) {
  std::lock_guard lock(mutex_);
  // Newest first: after on(A) and on(B), B is asked before A.
  rules_.insert(rules_.begin(), std::move(rule));
}

void ScriptedHost::push(hw::FrameBody pushed) { host_.push(std::move(pushed)); }

void ScriptedHost::close() { host_.close(); }

std::vector<hw::FrameBody> ScriptedHost::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

size_t ScriptedHost::count(const Test& test) const {
  std::lock_guard lock(mutex_);
  size_t n = 0;
  for (const auto& request : requests_) n += test(request) ? 1 : 0;
  return n;
}

bool ScriptedHost::wait_for(const Test& test, size_t wanted, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  // The test runs with the mutex held, so it must not call back into this host's locking methods.
  // Requests that arrived before the call count too, and a wanted of 0 returns at once.
  return arrived_.wait_for(lock, limit, [&] {
    size_t n = 0;
    for (const auto& request : requests_) n += test(request) ? 1 : 0;
    return n >= wanted;
  });
}

void ScriptedHost::respond() {
  while (!stopping_.load()) {
    // The short wait lets the loop look at stopping_ again when no request comes.
    auto frame = host_.next(std::chrono::milliseconds(50));
    if (!frame) continue;
    std::optional<hw::FrameBody> answer;
    {
      std::lock_guard lock(mutex_);
      for (const auto& rule : rules_) {
        // Assigns and tests at once: the first rule to return a body wins. Rules run under the
        // mutex, so one that calls on(), requests() or count() would deadlock.
        if ((answer = rule(frame->body))) break;
      }
    }
    if (!answer) answer = quiet_answer(frame->body);
    host_.reply(*frame, std::move(*answer));
    {
      // Recorded after its answer went out.
      std::lock_guard lock(mutex_);
      requests_.push_back(frame->body);
    }
    arrived_.notify_all();
  }
}

}  // namespace korvale_desktop::testing

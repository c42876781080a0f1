#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "bridge_core/bridge.h"
#include "bridge_net/portal_calls.h"
#include "bridge_wire/envelope.h"
#include "host_wire/bridge.h"

// What every thread of one layer's bridge server shares: the bridge and its
// host behind one mutex, the saver of its tasks, the condition variable on
// which waiting requests sleep, the portal calls and the transport limits.
// The owner (the host service's set of bridges) keeps a handle for its
// timer, forwarded items and hook requests; the server's threads keep theirs.
namespace bridge_net::server {

// The limits of each transport, counted apart: the loopback TCP one and
// the local socket.
struct Limits {
  size_t max_connections = 64;                     // served at once outside long waits
  size_t max_waits = 256;                          // in a long wait at once
  std::chrono::milliseconds request_time{10'000};  // for each request to arrive
  std::chrono::milliseconds drain_time{100};       // reading a turned-away peer's request
};

struct State {
  bridge_core::Bridge bridge;
  std::unique_ptr<bridge_core::BridgeHost> host;
};

// The end a request came from, as a request that hands it a task sees it:
// the task goes to it only while it is there, and comes back when the
// answer did not reach it.
struct Asker {
  // Whether the other end is still there to read an answer. Asked with the
  // bridge held: it must not block.
  std::function<bool()> present;
  // Set by serve_request when its answer hands the asker a task: the
  // connection gives it back (Shared::take_back) when the answer cannot be
  // written; one held for an asker that confirms (its `lease`) is the
  // asker's only once it says task_taken on the same connection in time
  // (Shared::take).
  std::optional<bridge_core::Bridge::Handed> handed;
};

// How soon what a save writes must be on disk.
enum class SaveMode {
  Lazy,     // nobody is told of the change: written now, flushed to disk with a later save
  Durable,  // an answer confirms the change: on disk before the saver returns
  Idle,     // the owner's periodic pass: a moment to flush and tidy; the change may be empty
};

// Saves what changed in the layer's tasks since the last save that worked
// (`change`, within the whole `store`); the error in words.
using Saver = std::function<std::expected<void, std::string>(const bridge_core::tasks::TaskStore& store,
                                                             const bridge_core::tasks::Change& change, SaveMode mode)>;

class Shared {
 public:
  static std::shared_ptr<Shared> with_limits(State state, Saver saver, Limits limits = {});

  // The bridge held: everything the owner does to it goes through one of these.
  class Locked {
   public:
    bridge_core::Bridge& bridge() { return shared_.state_.bridge; }
    bridge_core::BridgeHost& host() { return *shared_.state_.host; }
    // After a change: tell the observer, save the tasks when they changed
    // (a failure is kept for the next settle), wake the waiting requests.
    std::expected<void, std::string> settle() { return shared_.settle().saved; }

   private:
    friend class Shared;
    explicit Locked(Shared& shared) : lock_(shared.mutex_), shared_(shared) {}
    std::unique_lock<std::mutex> lock_;
    Shared& shared_;
  };
  Locked lock() { return Locked(*this); }

  // One request, answered as the sockets answer it, waits included. What
  // the answer confirms (a task sent, delivered or finished, ...) is on disk
  // before it goes; when it cannot be saved, it is taken back and the
  // answer says so instead.
  // With an asker, a wait for the next task ends unanswered once the asker
  // has gone, and never hands a task to one that went.
  bridge_wire::WireResponse serve_request(const bridge_wire::WireRequest& request, Asker* asker = nullptr);
  // The request that came next on the connection a task was held for: its
  // task_taken takes the task (answered once the delivery is on disk), or
  // is refused in words.
  bridge_wire::WireResponse take(const bridge_wire::WireRequest& request, const bridge_core::Bridge::Handed& handed);
  // The answer that handed out this task never reached its asker (`written`
  // false), or the asker went without taking it: the task is pending again
  // for the next.
  void take_back(const bridge_core::Bridge::Handed& handed, bool written);
  // The bridge's periodic pass; whether it changed anything.
  bool tick();
  // An item from another machine, and the answers about this bridge's own items.
  host_wire::bridge::ForwardOutcome forward(const std::string& from_host, const host_wire::bridge::OutboxItem& item);
  std::expected<void, std::string> forward_ack(const std::string& id);
  std::expected<void, std::string> forward_reject(const std::string& id, const std::string& reason);

  // Set once, when the server is dropped: every wait ends as on its time-out.
  void stop();
  bool stopping() const { return stopping_.load(); }
  const Limits& limits() const { return limits_; }

 private:
  Shared(State state, Saver saver, Limits limits);
  struct Settled {
    std::expected<void, std::string> saved;  // success when nothing needed saving
    bool refused = false;                    // what the answer was to confirm was taken back
  };
  Settled settle(SaveMode mode = SaveMode::Lazy);  // with mutex_ held
  bridge_wire::WireResponse act(std::unique_lock<std::mutex>& lock, bridge_core::Outcome outcome, Asker* asker);
  // Sleeps with the bridge released until woken or `until`.
  void sleep(std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::time_point until);

  std::mutex mutex_;
  State state_;
  Saver saver_;
  Limits limits_;
  PortalCalls portals_;
  std::condition_variable wake_;
  std::atomic<bool> stopping_{false};
};

// The answer for a portal command when the host has no browser portals.
bridge_wire::WireResponse no_portals();
// The answer to a request whose change could not be saved, and so was not made.
bridge_wire::WireResponse unsaved_refusal(const std::string& error);

}  // namespace bridge_net::server

#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host_wire/body.h"
#include "korvaled/server/checkout_watch.h"
#include "korvaled/server/daemon.h"
#include "korvaled/server/error.h"
#include "korvaled/server/liveness.h"
#include "korvaled/server/outbound.h"
#include "korvaled/server/portal_workers.h"
#include "korvaled/terminals/terminal.h"
#include "platform/sys/fd.h"

// One desktop connection, from its first byte to its end: the writer and
// forwarding threads, the opening (handshake, then attach with the token
// under the writer lease), the access rules and the dispatch of every
// request, and the release of what the connection held.
namespace korvaled::server {

// Connection numbers: one process-wide counter, the first connection gets 1.
extern std::atomic<std::uint64_t> NEXT_CONN;

// The capability words the host offers, in their fixed order.
std::vector<std::string> offered_capabilities();

// The "kind" a body is written with.
std::string kind_name(const host_wire::FrameBody& body);

// Serves an accepted stream until the connection is over. An error value
// carries the reason (a reading failure, a thread that could not start).
// Its threads run in the daemon's connections.
std::expected<void, Error> handle_connection(std::shared_ptr<sys::Fd> stream, std::shared_ptr<Daemon> daemon);

enum class Phase {
  Fresh,
  Handshaken,
  Attached
};

// The per-connection state that the dispatcher and the streams read.
struct Connection {
  std::shared_ptr<Daemon> daemon;
  std::uint64_t number = 0;
  std::uint64_t epoch = 0;
  Phase phase = Phase::Fresh;
  lease::Flag writable = std::make_shared<std::atomic<bool>>(false);
  bool relaying = false;
  // Whether its desktop answers; shared with the writer, which pings it.
  std::shared_ptr<Liveness> liveness;
  // The handshake settled that it answers the service's pings.
  bool answers_ping = false;
  std::optional<std::string> desktop_id;
  std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
  OutboundSender out;
  terminals::RecordSender records;
  // What the terminals it attached to may have queued for it.
  std::shared_ptr<terminals::OutputBound> output_bound =
      std::make_shared<terminals::OutputBound>(terminals::kConnectionOutputBound);
  // Its portal workers, bounded; the connection's end waits for them.
  std::shared_ptr<PortalWorkers> portal_workers = std::make_shared<PortalWorkers>();
  // The checkouts it watches, told of before each bridge_outbox answer.
  CheckoutWatches checkouts;

  // The current subscription of each stream kind. A repeated subscribe
  // closes the earlier channel (its thread drains what it had and ends, the
  // hub drops it at its next send), so nothing arrives twice.
  std::map<host_wire::Kind, std::function<void()>> cancel_subscription;
  void replace_subscription(host_wire::Kind kind, std::function<void()> cancel);
  void cancel_subscriptions();

  // Queues an answer to `request_id`; false once the writer has gone.
  bool answer(std::optional<std::uint64_t> request_id, host_wire::FrameBody body) {
    return put(out, epoch, request_id, std::move(body));
  }
};

// Starts a thread of the connections (a stream, a worker); the thread
// set's error when none can be had.
std::expected<void, sys::Error> spawn_for(const Connection& c, std::string name, std::move_only_function<void()> body);

// What the dispatcher tells the reading loop.
enum class Next {
  Read,
  EndNormally
};

// Dispatch of one request of an attached connection that passed the access
// rules; an error ends the connection.
std::expected<Next, Error> dispatch(Connection& c, const host_wire::HostFrame& frame);

}  // namespace korvaled::server

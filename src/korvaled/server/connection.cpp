#include "korvaled/server/connection.h"

#include <malloc.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>

#include "host_wire/attach.h"
#include "host_wire/codec.h"
#include "host_wire/handshake.h"
#include "host_wire/rules.h"
#include "korvaled/server/connection_writer.h"
#include "platform/errors/try.h"

namespace korvaled::server {

std::atomic<std::uint64_t> NEXT_CONN{1};

namespace {

namespace hw = host_wire;
constexpr auto kWriterGrace = std::chrono::seconds(2);
constexpr std::string_view kAnswersPing = "answers_ping";
// Frames a connection may have waiting for its writer before no more of its
// requests are read: a desktop that does not read its answers then meets
// its own full socket instead of filling the service's memory.
constexpr size_t kMaxFramesWaiting = 512;

// Connections whose threads still run. When the last one ends, what the
// C library kept of the memory they freed goes back to the system: after
// a burst of clients it would otherwise stay resident for good.
std::atomic<size_t> g_open_connections{0};

struct OpenConnection {
  OpenConnection() { g_open_connections.fetch_add(1); }
  ~OpenConnection() {
    if (g_open_connections.fetch_sub(1) == 1) ::malloc_trim(0);
  }
  OpenConnection(const OpenConnection&) = delete;
  OpenConnection& operator=(const OpenConnection&) = delete;
};

using Stream = std::shared_ptr<sys::Fd>;
using Finish = std::shared_ptr<sys::Channel<bool>>;

hw::rules::Stage stage_of(Phase phase) {
  switch (phase) {
    case Phase::Fresh:
      return hw::rules::Stage::New;
    case Phase::Handshaken:
      return hw::rules::Stage::Handshaken;
    case Phase::Attached:
      break;
  }
  return hw::rules::Stage::Attached;
}

// The handshake of a fresh connection.
bool handshake(Connection& c, const hw::HostFrame& frame, const hw::HandshakeRequest& request) {
  const std::vector<std::string> offered = offered_capabilities();
  auto negotiated = hw::negotiate(request, hw::kProtocolRange, hw::kSchemaRange, offered, c.epoch);
  if (!negotiated) return c.answer(frame.request_id, hw::body::Response{hw::response::Error{negotiated.error()}});
  c.phase = Phase::Handshaken;
  if (hw::has_capability(negotiated->capabilities, kAnswersPing)) {
    c.answers_ping = true;
    c.liveness->answers_pings();
  }
  return c.answer(frame.request_id, hw::body::Handshake{*negotiated});
}

// The attach of a handshaken connection: false ends the connection.
bool attach(Connection& c, const hw::HostFrame& frame, const hw::Attach& request) {
  if (!hw::tokens_match(request.credential, c.daemon->token)) {
    c.answer(frame.request_id, hw::body::AttachmentAdmission{hw::admission::Refused{}});
    return false;
  }
  c.phase = Phase::Attached;
  lease::Member member;
  member.writable = c.writable;
  member.conn = c.number;
  member.notify = [out = c.out, epoch = c.epoch] {
    put(out, epoch, std::nullopt, hw::body::AccessChanged{hw::Access::ReadOnly});
  };
  member.promoted = [out = c.out, epoch = c.epoch] {
    put(out, epoch, std::nullopt, hw::body::AccessChanged{hw::Access::Writable});
  };
  member.driver = [out = c.out, epoch = c.epoch](bool answering) {
    put(out, epoch, std::nullopt, hw::body::DriverState{answering});
  };
  const hw::Access granted =
      c.daemon->lease->admit(request.desktop_id, request.requested_access, request.take_over, std::move(member));
  c.relaying = granted == hw::Access::Relay;
  c.desktop_id = request.desktop_id;
  if (!c.answer(frame.request_id, hw::body::AttachmentAdmission{hw::admission::Admitted{granted, hw::new_lease()}})) {
    return false;
  }
  // One that waits to write hears at once of a driver that stopped
  // answering before it came.
  const bool waits = granted == hw::Access::ReadOnly && request.requested_access == hw::Access::Writable;
  if (waits && !c.daemon->lease->driver_answering()) return c.answer(std::nullopt, hw::body::DriverState{false});
  return true;
}

// Reads and answers frames until the connection ends.
std::expected<void, Error> serve_frames(Connection& c, hw::codec::FrameReader& reader) {
  for (;;) {
    while (c.out->frames_waiting() >= kMaxFramesWaiting && !c.out->closed()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    auto read = reader.read_frame();
    if (!read) return std::unexpected(Error::unreadable(std::move(read.error())));
    if (!*read) return {};
    const hw::HostFrame& frame = **read;
    // The answer to one of the service's own pings: taken, never served.
    // Nothing else the desktop sends says it is there: its other threads
    // may run on while the loop that answers pings has stopped.
    if (c.answers_ping && std::holds_alternative<hw::body::Pong>(frame.body) && c.liveness->pong(frame.request_id)) {
      continue;
    }

    hw::rules::ConnectionState state;
    state.stage = stage_of(c.phase);
    state.relaying = c.relaying;
    state.may_relay = c.relaying && c.daemon->lease->may_relay(c.number);
    state.writable = c.writable->load();
    if (auto refusal = hw::rules::refusal(state, frame.body)) {
      if (!c.answer(frame.request_id, std::move(*refusal))) return {};
      continue;
    }
    if (std::holds_alternative<hw::body::Ping>(frame.body)) {
      if (!c.answer(frame.request_id, hw::body::Pong{})) return {};
      continue;
    }
    if (c.phase == Phase::Fresh) {
      if (!handshake(c, frame, std::get<hw::body::HandshakeRequest>(frame.body).payload)) return {};
      continue;
    }
    if (c.phase == Phase::Handshaken) {
      if (!attach(c, frame, std::get<hw::body::Attach>(frame.body).payload)) return {};
      continue;
    }
    auto next = TRY(dispatch(c, frame));
    if (next == Next::EndNormally) return {};
  }
}

}  // namespace

std::vector<std::string> offered_capabilities() { return hw::all_capabilities(); }

std::string kind_name(const hw::FrameBody& body) { return std::string(body.kind_name()); }

std::expected<void, sys::Error> spawn_for(const Connection& c, std::string name, std::move_only_function<void()> body) {
  return c.daemon->connections->threads().spawn(std::move(name), std::move(body));
}

void Connection::replace_subscription(hw::Kind kind, std::function<void()> cancel) {
  auto& slot = cancel_subscription[kind];
  if (slot) slot();
  slot = std::move(cancel);
}

void Connection::cancel_subscriptions() {
  for (auto& [kind, cancel] : cancel_subscription) {
    if (cancel) cancel();
  }
  cancel_subscription.clear();
}

std::expected<void, Error> handle_connection(Stream stream, std::shared_ptr<Daemon> daemon) {
  // Held by the writer and forwarding threads too: the connection is over
  // once all three have ended.
  const auto open = std::make_shared<OpenConnection>();
  Connection c;
  c.daemon = daemon;
  c.epoch = daemon->registry->epoch();
  // A desktop that reads none of its pushes is cut off: both of its
  // threads wake from the socket.
  c.out = std::make_shared<OutboundChannel>([weak = std::weak_ptr<sys::Fd>(stream)] {
    if (auto held = weak.lock()) ::shutdown(held->get(), SHUT_RDWR);
  });
  const Finish finish = std::make_shared<sys::Channel<bool>>();

  c.number = NEXT_CONN.fetch_add(1);
  // A desktop that stops reading, or stops answering the pings it is sent
  // while it drives, is told to the lease, which tells the desktops
  // waiting to drive when it is the driver.
  c.liveness = std::make_shared<Liveness>(daemon->lease, c.number, daemon->config.driver_silent_after);
  StallWatch watch{daemon->config.driver_silent_after,
                   [live = c.liveness](bool stalled) { live->write_stalled(stalled); }};
  WriterTick tick{c.liveness->every(),
                  [live = c.liveness, writable = c.writable] { return live->wanted(writable->load()); },
                  [live = c.liveness, writable = c.writable, epoch = c.epoch]() -> std::optional<hw::HostFrame> {
                    const auto ping = live->due(writable->load());
                    if (!ping) return std::nullopt;
                    return make_frame(epoch, *ping, hw::body::Ping{});
                  }};
  TRY(spawn_for(
      c, "korvaled-writer",
      [out = c.out, stream, finish, epoch = c.epoch, open, watch, tick, lease = daemon->lease, conn = c.number] {
        (void)open;
        {
          SocketBuffer buffer(stream->get(), kOutputBufferBytes, watch);
          writer_loop(*out, buffer, epoch, tick);
        }
        // Whatever the release saw, the lease keeps no stall of a writer gone.
        lease->set_answering(conn, true);
        out->close();
        finish->send(true);
      }));

  hw::codec::FrameReader reader(stream->get());
  c.records = std::make_shared<terminals::RecordChannel>();

  std::expected<void, Error> result;
  auto forward = spawn_for(c, "korvaled-forward", [records = c.records, out = c.out, open] {
    (void)open;
    while (auto message = records->recv()) {
      if (!out->forward(std::move(*message))) break;
    }
    // Terminals drop this connection at their next record.
    records->close();
  });
  if (!forward) {
    result = std::unexpected(Error::no_thread(std::move(forward.error())));
  } else {
    result = serve_frames(c, reader);
  }

  // The end of the connection.
  c.records->close();
  c.cancel_subscriptions();
  if (result) {
    // Answers already queued are still written: the writer drains the
    // closed channel, then ends.
    c.out->close();
    (void)finish->recv_for(kWriterGrace);
  }
  c.alive->store(false);
  if (daemon->bridges.streams) daemon->bridges.streams->prune_url_sinks();
  daemon->lease->release(c.number);
  daemon->relay_leases->release(c.number);
  if (daemon->askpass_offers) daemon->askpass_offers->release(c.number);
  if (daemon->attendance) daemon->attendance->release(c.number);
  if (daemon->reach) daemon->reach->release(c.number);
  if (daemon->bridges.relay) daemon->bridges.relay->release_notes(c.number);
  if (!result) c.out->close();
  // The peer sees the end now, even while the writer still holds the socket.
  ::shutdown(stream->get(), SHUT_RDWR);
  // Page work still running for this connection ends before it counts as
  // closed; its answers are dropped.
  c.portal_workers->wait_idle();
  return result;
}

}  // namespace korvaled::server

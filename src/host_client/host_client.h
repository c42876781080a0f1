#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host_client/client_error.h"
#include "host_client/receiver.h"
#include "host_client/transport.h"
#include "host_wire/frame.h"
#include "platform/sys/thread_set.h"

// One attached connection to a host service, shared by any number of
// threads:
//
//   auto attached = HostClient::connect_as_within(endpoint.address, token, desktop_id,
//                                                 host_wire::Access::Writable, true, 15s);
//   if (!attached) return show(attached.error().text());
//   auto& client = *attached->client;
//   auto created = client.terminal(host_wire::terminal::op::Create{...});
//   while (auto batch = attached->records.recv()) apply(*batch);   // ends with the connection
//
// Every request gets a fresh request id (1, 2, 3, ... per connection) and
// waits on a channel of its own; frames are written whole under one lock,
// and one reader thread per connection ("korvale-host-client-reader") hands
// each reply to its request and each push to its subscriber. When the
// connection ends, every waiting request fails with Closed at once and the
// records stream ends. A request whose capability the host did not announce
// never reaches the wire.
//
// Dropping the client ends the connection: its reader is ended and joined,
// and the subscription streams end after what they hold.
namespace host_client::client {

namespace hw = host_wire;

// The 26 capability words this client offers, in their fixed order.
std::vector<std::string> remote_capabilities();

// What the reader thread and the client share.
struct SharedState;

struct NoteChange {
  std::string workspace;
  std::string canvas;
  std::uint64_t node = 0;
  friend bool operator==(const NoteChange&, const NoteChange&) = default;
};

struct AttentionSubscription {
  std::vector<hw::attention::AttentionUpdate> snapshot;
  Receiver<hw::attention::AttentionUpdate> updates;
};

class HostClient;

struct Attached {
  std::shared_ptr<HostClient> client;
  Receiver<hw::terminal::TerminalRecords> records;
};

class HostClient {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kRequestTimeout{15};
  static constexpr std::chrono::seconds kPortalTimeout{75};

  // Handshake and attach over an open stream. Without a deadline each of
  // the two steps waits up to the request time-out; with one, each waits for
  // what is left of it. Relay access on a host without "relay_access" stops
  // before attach with RelayUnsupported.
  static std::expected<Attached, ClientError> connect_over_until(transport::SharedStream stream, std::string credential,
                                                                 std::string desktop_id, hw::Access access,
                                                                 bool take_over, std::vector<std::string> capabilities,
                                                                 std::optional<Clock::time_point> deadline);

  // The local connection under one time-out. The handshake runs on a thread
  // of its own ("korvale-handshake"), so a service that accepts and never
  // answers holds the caller no longer than `timeout`; that handshake is
  // left running, and until it ends every new attempt to the same address
  // fails at once with HandshakeStuck.
  static std::expected<Attached, ClientError> connect_as_within(std::string_view address, std::string credential,
                                                                std::string desktop_id, hw::Access access,
                                                                bool take_over, std::chrono::nanoseconds timeout);

  ~HostClient();
  HostClient(const HostClient&) = delete;
  HostClient& operator=(const HostClient&) = delete;

  // ---- requests and replies

  // Sends `body` as the next request and waits at most `timeout` for the
  // frame that answers it, whatever its kind.
  std::expected<hw::FrameBody, ClientError> request_within(hw::FrameBody body, std::chrono::nanoseconds timeout) const;
  // A request that only an ok "response" answers.
  std::expected<void, ClientError> expect_ok(hw::FrameBody body) const;
  // Exactly one of the negotiated words, byte for byte.
  bool has_capability(std::string_view word) const;

  const hw::NegotiatedHandshake& negotiated() const { return negotiated_; }
  std::chrono::nanoseconds timeout() const { return timeout_; }
  // Whether the host last granted this connection writable access.
  bool writable() const;
  // The access the host admitted this connection with (a relaying one asked
  // for while another desktop drives the host is read-only).
  hw::Access admitted() const;
  // For a connection that asked to write and waits: whether the desktop
  // driving the host reads what it is sent, as the host last said.
  bool driver_answering() const;
  // Ends the connection now, while other threads may still hold the client:
  // waiting requests fail with Closed and every stream ends.
  void hang_up() const;

  // ---- subscriptions: the newest of a kind receives its pushes

  // Later "access_changed" pushes (not the current access). Never fails.
  Receiver<hw::Access> watch_access() const;
  // Later "driver_state" pushes: whether the driving desktop answers.
  Receiver<bool> watch_driver() const;
  // The relayer's questions whether to stamp an item of a layer this
  // connection attends (relay_attend); answered with stamp_given. Never fails.
  Receiver<hw::body::StampAsk> stamp_asks() const;
  std::expected<Receiver<std::string>, ClientError> subscribe_urls() const;
  std::expected<Receiver<NoteChange>, ClientError> subscribe_notes() const;
  std::expected<Receiver<hw::canvas::IntentRequest>, ClientError> subscribe_intents() const;
  // The layers whose bridge kept a new item for another machine, as each
  // is kept (a relaying connection may ask too).
  std::expected<Receiver<hw::bridge::LayerKey>, ClientError> subscribe_outbox() const;
  // The host's attention state now, then every update after it.
  std::expected<AttentionSubscription, ClientError> subscribe_attention() const;
  // Asks the host to tell of each move of the checkout of project folder
  // `root` (a commit, another branch checked out) from now on; the host
  // tells of one before the bridge_outbox answer that follows it.
  std::expected<void, ClientError> watch_checkout(std::string root) const;
  // How many moves of watched checkouts the host told of over this
  // connection. Counted as they arrive, before any answer read after them.
  std::uint64_t checkout_moves() const;

  // ---- the host requests of the desktop (host_requests.cpp)

  std::expected<hw::terminal::TerminalOperationResult, ClientError> terminal(hw::terminal::TerminalOperation op) const;
  std::expected<std::optional<hw::files::Reply>, ClientError> files(hw::files::Request request) const;
  std::expected<std::vector<hw::attention::JournalEntry>, ClientError> journal(std::uint64_t since_ms) const;
  std::expected<std::optional<hw::body::AuditRecords>, ClientError> audit_read(std::uint64_t after,
                                                                               std::uint32_t max) const;
  std::expected<std::optional<std::string>, ClientError> login_path() const;
  std::expected<hw::directory::Listed, ClientError> list_directory(hw::directory::List request) const;
  std::expected<hw::workspace::Loaded, ClientError> workspace_load(std::string_view workspace_id) const;
  std::expected<hw::workspace::SaveOutcome, ClientError> workspace_save(hw::workspace::Save save) const;
  std::expected<std::vector<std::string>, ClientError> find_programs(std::vector<std::string> programs) const;
  std::expected<std::optional<std::uint32_t>, ClientError> remove_canvas(std::string_view workspace,
                                                                         std::string_view canvas,
                                                                         std::optional<std::string> document) const;
  std::expected<hw::portal::Frame, ClientError> portal_frame(hw::portal::FrameRequest request) const;
  std::expected<bridge_wire::portal::PortalReply, ClientError> portal_input(hw::portal::PortalRef portal,
                                                                            std::string_view url,
                                                                            bridge_wire::portal::PortalOp op) const;
  std::expected<void, ClientError> portal_close(hw::portal::PortalRef portal) const;
  std::expected<void, ClientError> portal_adopt(hw::portal::PortalRef portal, std::string_view target) const;
  std::expected<std::string, ClientError> bridge_sync(hw::bridge::Topology topology) const;
  std::expected<std::vector<hw::bridge::QueuedTask>, ClientError> bridge_queue(hw::bridge::LayerKey layer) const;
  std::expected<std::vector<hw::bridge::OutboxItem>, ClientError> bridge_outbox_within(
      hw::bridge::LayerKey layer, std::chrono::nanoseconds timeout) const;
  std::expected<hw::bridge::ForwardOutcome, ClientError> bridge_forward(hw::bridge::LayerKey layer,
                                                                        std::string_view from_host,
                                                                        hw::bridge::OutboxItem item) const;
  std::expected<void, ClientError> forward_ack(hw::bridge::LayerKey layer, std::string_view id) const;
  std::expected<void, ClientError> forward_reject(hw::bridge::LayerKey layer, std::string_view id,
                                                  std::string_view reason) const;
  std::expected<std::optional<std::uint64_t>, ClientError> relay_plan(hw::bridge::LayerKey layer,
                                                                      hw::relay::RelayPlan plan) const;
  std::expected<std::optional<hw::relay::RelayGrant>, ClientError> relay_claim(hw::bridge::LayerKey layer) const;
  std::expected<bool, ClientError> askpass_offer(hw::relay::AskpassOffer offer) const;
  // Why the layer's items for `machine` cannot cross now (none: they can),
  // for the agents whose tasks wait; false from a host that takes no notes.
  std::expected<bool, ClientError> machine_note(hw::bridge::LayerKey layer, std::string machine,
                                                std::optional<std::string> note) const;
  // This connection attends the layer (its canvas is open, or carried on
  // here): the host's relayer carries it as for an open Korvale and, with
  // `stamps`, asks this connection for each crossing's stamp. Each call is
  // also the word to look again at once. False from a host that has no
  // such relayer.
  std::expected<bool, ClientError> relay_attend(hw::bridge::LayerKey layer, bool attended, bool stamps) const;
  // A step of this desktop's dialing of a machine whose one schedule the
  // host keeps: the machine's turn after it. Nothing from a host that keeps
  // none (the caller keeps its own back-off then).
  std::expected<std::optional<hw::relay::MachineTurn>, ClientError> machine_reach(hw::relay::MachineTarget machine,
                                                                                   hw::relay::ReachOp op) const;
  std::expected<void, ClientError> stamp_given(std::uint64_t ask, hw::relay::StampAnswer stamp) const;
  // Any usage body; every reply but a refusal comes back unchanged.
  std::expected<hw::FrameBody, ClientError> usage_stats_request(hw::FrameBody body) const;
  std::expected<hw::usage::Batch, ClientError> usage_stats_pull(hw::usage::Pull pull) const;
  // "usage_stats_config" or "usage_stats_ack": only an ok answers it.
  std::expected<void, ClientError> usage_stats_done(hw::FrameBody body) const;
  std::expected<void, ClientError> usage_stats_clear(std::string_view consumer_id) const;

 private:
  HostClient(transport::SharedStream stream, std::shared_ptr<SharedState> shared);

  // The opening steps. `patient`: each step waits until the host answers or
  // the connection ends (the local handshake thread, which its caller may
  // leave behind); otherwise as connect_over_until.
  static std::expected<Attached, ClientError> open(transport::SharedStream stream, const std::string& credential,
                                                   const std::string& desktop_id, hw::Access access, bool take_over,
                                                   std::vector<std::string> capabilities,
                                                   std::optional<Clock::time_point> deadline, bool patient);

  transport::SharedStream stream_;
  std::shared_ptr<SharedState> shared_;
  // The connection's reader, stopped by hang_up() and joined when the
  // client goes (it holds no client, so that is never on itself).
  mutable sys::ThreadSet reader_;
  mutable std::mutex next_id_mutex_;
  mutable std::uint64_t next_request_id_ = 1;
  hw::NegotiatedHandshake negotiated_;  // set by the handshake, then fixed
  std::chrono::nanoseconds timeout_ = kRequestTimeout;
};

}  // namespace host_client::client

namespace host_client {
using client::Attached;
using client::ClientError;
using client::HostClient;
}  // namespace host_client

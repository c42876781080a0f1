// One method per host request of the desktop: check the capability the
// request needs, send it, and turn the answer into its result.
#include "host_client/internal/shared_state.h"

namespace host_client::client {

namespace body = hw::body;

namespace {

// An error "response" reads as the host's words (its code kept for
// callers that act on it); another answer of the wrong kind reads as
// "unexpected reply {}", or for some requests "unexpected answer {}".
enum class Refusal {
  // Refusal chooses nothing but the wording of the last two returns in ask. Error responses are
  // handled before it is looked at, so a host's own refusal reads the same under either value.
  Said,
  // Passed by files, journal and audit_read; it gives "unexpected answer" where Said gives
  // "unexpected reply".
  NotSingled
};

// Builds the error for a request that was not sent because its capability is absent. Methods whose
// result can express absence return an empty optional, an empty list or false instead.
ClientError missing(std::string_view sentence) { return ClientError::unsupported(std::string(sentence)); }

// Sends `request` and takes the reply of kind `Expected` through `take`.
template <typename Expected, typename Take>
auto ask(const HostClient& client, hw::FrameBody request, std::chrono::nanoseconds timeout, Refusal refusal, Take take)
    -> std::expected<decltype(take(std::declval<Expected&>())), ClientError> {
  // The request is moved away here, so anything a caller needs from it must be read before calling
  // ask. An error from request_within is passed on unchanged, and the reply is dereferenced only
  // after that check.
  auto reply = client.request_within(std::move(request), timeout);
  if (!reply) return std::unexpected(std::move(reply.error()));
  // The reply is a local, so take gets a mutable reference and may move parts out of it, but it
  // must return a value and not a reference into the reply. The pointer form of get_if yields null
  // on another kind instead of throwing.
  if (auto* expected = std::get_if<Expected>(&*reply)) return take(*expected);
  // Only a failed response is turned into the host's words. A successful one carries none of the
  // payload the caller wants, so it falls through to the protocol error below: a plain ok in
  // answer to LoginPath, for example, is an "unexpected reply".
  if (const auto* response = std::get_if<body::Response>(&*reply); response && !response->payload.is_ok()) {
    // The error is read only once is_ok() has been ruled out. The reference points into reply, so
    // the ClientError has to be built before this function returns.
    const hw::StructuredError& error = *response->payload.error();
    return std::unexpected(ClientError::answered(error, error.words()));
  }
  if (refusal == Refusal::NotSingled)
    return std::unexpected(ClientError::protocol("unexpected answer " + reply->debug_text()));
  return std::unexpected(ClientError::protocol("unexpected reply " + reply->debug_text()));
}

// These sentences become the text of the unsupported error that missing builds. The views refer to
// string literals, so they stay valid for the whole run.
constexpr std::string_view kNoFolders = "this korvaled does not list folders";
constexpr std::string_view kNoDocuments = "this korvaled does not keep canvas documents";
constexpr std::string_view kNoPrograms = "this korvaled does not look for programs";
constexpr std::string_view kNoPortals = "this korvaled does not run browser portals";
constexpr std::string_view kNoPopups = "this host cannot give popups portals of their own";
constexpr std::string_view kNoBridge = "this korvaled does not run the bridge";
constexpr std::string_view kNoQueue = "this korvaled does not report queued tasks";
// Shared by the four methods that check "bridge_federation". The relay methods check
// "bridge_federation_service" and report its absence with an empty result, not with this sentence.
constexpr std::string_view kNoFederation = "this korvaled does not relay between machines; update Korvale there";
constexpr std::string_view kNoUsage = "this host does not collect usage statistics";

// The words a files request needs beyond "project_files".
std::string_view extra_word(const hw::files::Request& request) {
  namespace r = hw::files::request;
  // A new request kind that needs its own capability has to be added to these tests; otherwise it
  // falls to the empty return and is sent on "project_files" alone.
  if (std::holds_alternative<r::Share>(request) || std::holds_alternative<r::ReadBytes>(request) ||
      std::holds_alternative<r::Unshare>(request)) {
    return "share_files";
  }
  if (std::holds_alternative<r::ReadNote>(request) || std::holds_alternative<r::WriteNote>(request)) {
    return "note_text";
  }
  // Empty means that no further capability is needed; files tests for it before it asks
  // has_capability.
  return {};
}

}  // namespace

// Sent without a capability check, so a host that cannot serve it has to say so in its reply.
std::expected<hw::terminal::TerminalOperationResult, ClientError> HostClient::terminal(
    hw::terminal::TerminalOperation op) const {
  return ask<body::TerminalOperationResult>(*this, body::TerminalOperation{std::move(op)}, timeout_, Refusal::Said,
                                            [](auto& r) { return std::move(r.payload); });
}

// Three outcomes: an empty optional when a capability is absent and nothing was sent, a filled one
// with the host's reply, or an error.
std::expected<std::optional<hw::files::Reply>, ClientError> HostClient::files(hw::files::Request request) const {
  // Taken before the request is moved into the frame below. The view refers to a literal, not to
  // the request, so it outlives the move.
  const std::string_view extra = extra_word(request);
  // Both capabilities must be there. WriteNote on a host that announces "project_files" but not
  // "note_text" returns the empty optional and sends nothing.
  if (!has_capability("project_files") || (!extra.empty() && !has_capability(extra))) {
    return std::optional<hw::files::Reply>();
  }
  return ask<body::FilesReplied>(*this, body::Files{std::move(request)}, timeout_, Refusal::NotSingled,
                                 [](auto& r) { return std::optional<hw::files::Reply>(std::move(r.payload)); });
}

// A host without the capability gives an empty list, which a caller cannot tell apart from a
// journal with no entries.
std::expected<std::vector<hw::attention::JournalEntry>, ClientError> HostClient::journal(std::uint64_t since_ms) const {
  if (!has_capability("journal")) return std::vector<hw::attention::JournalEntry>();
  return ask<body::Journal>(*this, body::JournalQuery{since_ms}, timeout_, Refusal::NotSingled,
                            [](auto& r) { return std::move(r.entries); });
}

// Here the optional keeps "cannot say" apart from "no records". The whole reply body is the
// result, so the lambda moves r itself rather than a member of it.
std::expected<std::optional<body::AuditRecords>, ClientError> HostClient::audit_read(std::uint64_t after,
                                                                                     std::uint32_t max) const {
  if (!has_capability("audit_log")) return std::optional<body::AuditRecords>();
  return ask<body::AuditRecords>(*this, body::AuditRead{after, max}, timeout_, Refusal::NotSingled,
                                 [](auto& r) { return std::optional<body::AuditRecords>(std::move(r)); });
}

std::expected<std::optional<std::string>, ClientError> HostClient::login_path() const {
  if (!has_capability("login_path")) return std::optional<std::string>();
  // The lambda passes r.path on in its own type and leaves the conversion to the declared result
  // to std::expected, where audit_read wraps its value by hand.
  return ask<body::LoginPathIs>(*this, body::LoginPath{}, timeout_, Refusal::Said,
                                [](auto& r) { return std::move(r.path); });
}

std::expected<hw::directory::Listed, ClientError> HostClient::list_directory(hw::directory::List request) const {
  // Folder listing depends on the capability named "bind_directory". Its absence is an error
  // because Listed is returned without an optional around it, so an empty one would pass for a
  // real answer.
  if (!has_capability("bind_directory")) return std::unexpected(missing(kNoFolders));
  return ask<body::DirectoryListed>(*this, body::DirectoryList{std::move(request)}, timeout_, Refusal::Said,
                                    [](auto& r) { return std::move(r.payload); });
}

// Loading and saving share the "workspace" capability and its sentence. The id is copied into a
// string because the frame body has to own what it sends.
std::expected<hw::workspace::Loaded, ClientError> HostClient::workspace_load(std::string_view workspace_id) const {
  if (!has_capability("workspace")) return std::unexpected(missing(kNoDocuments));
  return ask<body::WorkspaceLoaded>(*this, body::WorkspaceLoad{hw::workspace::Load{std::string(workspace_id)}},
                                    timeout_, Refusal::Said, [](auto& r) { return std::move(r.payload); });
}

// A value here means the host answered with WorkspaceSaved; callers still have to read the
// SaveOutcome to learn how the save went.
std::expected<hw::workspace::SaveOutcome, ClientError> HostClient::workspace_save(hw::workspace::Save save) const {
  if (!has_capability("workspace")) return std::unexpected(missing(kNoDocuments));
  return ask<body::WorkspaceSaved>(*this, body::WorkspaceSave{std::move(save)}, timeout_, Refusal::Said,
                                   [](auto& r) { return std::move(r.payload); });
}

std::expected<std::vector<std::string>, ClientError> HostClient::find_programs(
    std::vector<std::string> programs) const {
  // An error rather than an empty list, so that "cannot look" is not taken for "none of these
  // programs found".
  if (!has_capability("agent_programs")) return std::unexpected(missing(kNoPrograms));
  return ask<body::ProgramsFound>(*this, body::FindPrograms{std::move(programs)}, timeout_, Refusal::Said,
                                  [](auto& r) { return std::move(r.found); });
}

// An empty optional means that the host lacks the capability and nothing was sent. A reply with
// zero terminals is a filled optional holding 0, so test has_value() before the number.
std::expected<std::optional<std::uint32_t>, ClientError> HostClient::remove_canvas(
    std::string_view workspace, std::string_view canvas, std::optional<std::string> document) const {
  if (!has_capability("canvas_remove")) return std::optional<std::uint32_t>();
  return ask<body::CanvasRemoved>(
      *this, body::CanvasRemove{std::string(workspace), std::string(canvas), std::move(document)}, timeout_,
      Refusal::Said, [](auto& r) { return std::optional<std::uint32_t>(r.terminals); });
}

std::expected<hw::portal::Frame, ClientError> HostClient::portal_frame(hw::portal::FrameRequest request) const {
  if (!has_capability("portals")) return std::unexpected(missing(kNoPortals));
  // Frames and input wait for kPortalTimeout where most other requests here use timeout_.
  return ask<body::PortalFrameData>(*this, body::PortalFrame{std::move(request)}, kPortalTimeout, Refusal::Said,
                                    [](auto& r) { return std::move(r.payload); });
}

std::expected<bridge_wire::portal::PortalReply, ClientError> HostClient::portal_input(
    hw::portal::PortalRef portal, std::string_view url, bridge_wire::portal::PortalOp op) const {
  if (!has_capability("portals")) return std::unexpected(missing(kNoPortals));
  return ask<body::PortalReplied>(*this, body::PortalInput{std::move(portal), std::string(url), std::move(op)},
                                  kPortalTimeout, Refusal::Said, [](auto& r) { return std::move(r.payload); });
}

// No payload comes back, so this goes through expect_ok instead of ask and takes no timeout
// argument.
std::expected<void, ClientError> HostClient::portal_close(hw::portal::PortalRef portal) const {
  if (!has_capability("portals")) return std::unexpected(missing(kNoPortals));
  return expect_ok(body::PortalClose{std::move(portal)});
}

std::expected<void, ClientError> HostClient::portal_adopt(hw::portal::PortalRef portal, std::string_view target) const {
  // Checks "portal_popups" on its own: a host may announce "portals" and still be refused here,
  // with a sentence about popups.
  if (!has_capability("portal_popups")) return std::unexpected(missing(kNoPopups));
  return expect_ok(body::PortalAdopt{std::move(portal), std::string(target)});
}

// The result is the endpoint string from the host's reply, passed on as it came.
std::expected<std::string, ClientError> HostClient::bridge_sync(hw::bridge::Topology topology) const {
  if (!has_capability("bridge")) return std::unexpected(missing(kNoBridge));
  return ask<body::BridgeSynced>(*this, body::BridgeSync{std::move(topology)}, timeout_, Refusal::Said,
                                 [](auto& r) { return std::move(r.endpoint); });
}

std::expected<std::vector<hw::bridge::QueuedTask>, ClientError> HostClient::bridge_queue(
    hw::bridge::LayerKey layer) const {
  // The queue has its own capability, "task_queue"; announcing "bridge" is not enough.
  if (!has_capability("task_queue")) return std::unexpected(missing(kNoQueue));
  return ask<body::BridgeQueued>(*this, body::BridgeQueue{std::move(layer)}, timeout_, Refusal::Said,
                                 [](auto& r) { return std::move(r.tasks); });
}

// The one request in this group that waits as long as its caller says instead of using a fixed
// timeout.
std::expected<std::vector<hw::bridge::OutboxItem>, ClientError> HostClient::bridge_outbox_within(
    hw::bridge::LayerKey layer, std::chrono::nanoseconds timeout) const {
  if (!has_capability("bridge_federation")) return std::unexpected(missing(kNoFederation));
  return ask<body::BridgeOutboxItems>(*this, body::BridgeOutbox{std::move(layer)}, timeout, Refusal::Said,
                                      [](auto& r) { return std::move(r.items); });
}

// Success of the call and acceptance of the item are separate: the error side covers a failed or
// refused request, while the host's decision on the item is inside ForwardOutcome.
std::expected<hw::bridge::ForwardOutcome, ClientError> HostClient::bridge_forward(hw::bridge::LayerKey layer,
                                                                                  std::string_view from_host,
                                                                                  hw::bridge::OutboxItem item) const {
  if (!has_capability("bridge_federation")) return std::unexpected(missing(kNoFederation));
  return ask<body::BridgeForwarded>(*this,
                                    body::BridgeForward{std::move(layer), std::string(from_host), std::move(item)},
                                    timeout_, Refusal::Said, [](auto& r) { return std::move(r.payload); });
}

// Names the item by layer and id, as forward_reject does; the reject also carries a reason.
std::expected<void, ClientError> HostClient::forward_ack(hw::bridge::LayerKey layer, std::string_view id) const {
  if (!has_capability("bridge_federation")) return std::unexpected(missing(kNoFederation));
  return expect_ok(body::ForwardAck{std::move(layer), std::string(id)});
}

std::expected<void, ClientError> HostClient::forward_reject(hw::bridge::LayerKey layer, std::string_view id,
                                                            std::string_view reason) const {
  if (!has_capability("bridge_federation")) return std::unexpected(missing(kNoFederation));
  return expect_ok(body::ForwardReject{std::move(layer), std::string(id), std::string(reason)});
}

// Absence of "bridge_federation_service" gives an empty optional, not an error. A reply with
// last_revision 9 gives 9, and one with 0 gives a filled optional holding 0.
std::expected<std::optional<std::uint64_t>, ClientError> HostClient::relay_plan(hw::bridge::LayerKey layer,
                                                                                hw::relay::RelayPlan plan) const {
  if (!has_capability("bridge_federation_service")) return std::optional<std::uint64_t>();
  return ask<body::RelayPlanStored>(*this, body::RelayPlan{std::move(layer), std::move(plan)}, timeout_, Refusal::Said,
                                    [](auto& r) { return std::optional<std::uint64_t>(r.last_revision); });
}

// An empty optional comes from the capability check alone. Whatever grant the host sends is
// wrapped and returned, so callers must inspect it as well.
std::expected<std::optional<hw::relay::RelayGrant>, ClientError> HostClient::relay_claim(
    hw::bridge::LayerKey layer) const {
  if (!has_capability("bridge_federation_service")) return std::optional<hw::relay::RelayGrant>();
  return ask<body::RelayClaimed>(*this, body::RelayClaim{std::move(layer)}, timeout_, Refusal::Said,
                                 [](auto& r) { return std::optional<hw::relay::RelayGrant>(std::move(r.payload)); });
}

// False means the offer was not sent, true that the host answered ok, and an error that the
// request failed. Testing the expected itself is true even when it holds false, so callers must
// look at the value too.
std::expected<bool, ClientError> HostClient::askpass_offer(hw::relay::AskpassOffer offer) const {
  if (!has_capability("bridge_federation_service")) return false;
  auto answered = expect_ok(body::AskpassOffer{std::move(offer)});
  // expect_ok yields expected<void>, which is not the type returned here, so its error is moved
  // across by hand.
  if (!answered) return std::unexpected(std::move(answered.error()));
  return true;
}

// Same three outcomes as askpass_offer. An absent note is sent on as absent and is not turned into
// an empty string.
std::expected<bool, ClientError> HostClient::machine_note(hw::bridge::LayerKey layer, std::string machine,
                                                          std::optional<std::string> note) const {
  if (!has_capability("machine_notes")) return false;
  auto answered = expect_ok(body::MachineNote{std::move(layer), std::move(machine), std::move(note)});
  if (!answered) return std::unexpected(std::move(answered.error()));
  return true;
}

std::expected<bool, ClientError> HostClient::relay_attend(hw::bridge::LayerKey layer, bool attended,
                                                          bool stamps) const {
  if (!has_capability("relay_attend")) return false;
  // Two bools sit side by side, so swapping attended and stamps would still compile; the order
  // must match the fields of the body.
  auto answered = expect_ok(body::RelayAttend{std::move(layer), attended, stamps});
  if (!answered) return std::unexpected(std::move(answered.error()));
  return true;
}

// Needs "machine_reach", apart from the relay capabilities, and gives an empty optional without
// it.
std::expected<std::optional<hw::relay::MachineTurn>, ClientError> HostClient::machine_reach(
    hw::relay::MachineTarget machine, hw::relay::ReachOp op) const {
  if (!has_capability("machine_reach")) return std::optional<hw::relay::MachineTurn>();
  return ask<body::MachineTurn>(*this, body::MachineReach{std::move(machine), std::move(op)}, timeout_, Refusal::Said,
                                [](auto& r) { return std::optional<hw::relay::MachineTurn>(std::move(r.payload)); });
}

// Sent with no capability check. The parameter ask hides the helper template of that name, so the
// helper cannot be called by its plain name in this body.
std::expected<void, ClientError> HostClient::stamp_given(std::uint64_t ask, hw::relay::StampAnswer stamp) const {
  return expect_ok(body::StampGiven{ask, std::move(stamp)});
}

// Leaves the kind of the reply to its caller, which is why it does not use ask: an ok response, a
// batch or any other body comes back as a value, and only a failed response becomes an error.
std::expected<hw::FrameBody, ClientError> HostClient::usage_stats_request(hw::FrameBody request) const {
  if (!has_capability("usage_stats")) return std::unexpected(missing(kNoUsage));
  auto reply = request_within(std::move(request), timeout_);
  if (!reply) return std::unexpected(std::move(reply.error()));
  if (const auto* response = std::get_if<body::Response>(&*reply); response && !response->payload.is_ok()) {
    const hw::StructuredError& error = *response->payload.error();
    return std::unexpected(ClientError::answered(error, error.words()));
  }
  return std::move(*reply);
}

// The capability check and the host's refusals are dealt with in usage_stats_request, so what
// remains is to insist on a batch. An ok response without one is a protocol error.
std::expected<hw::usage::Batch, ClientError> HostClient::usage_stats_pull(hw::usage::Pull pull) const {
  auto reply = usage_stats_request(body::UsageStatsPull{std::move(pull)});
  if (!reply) return std::unexpected(std::move(reply.error()));
  if (auto* batch = std::get_if<body::UsageStatsBatch>(&*reply)) return std::move(batch->payload);
  return std::unexpected(ClientError::protocol("unexpected reply " + reply->debug_text()));
}

// For requests answered by a bare ok. The caller builds the frame, so this serves acknowledgements
// as well as usage_stats_clear.
std::expected<void, ClientError> HostClient::usage_stats_done(hw::FrameBody request) const {
  auto reply = usage_stats_request(std::move(request));
  if (!reply) return std::unexpected(std::move(reply.error()));
  // A failed response has already left as an error above, so what falls through to the next line
  // is a reply of another kind.
  if (const auto* response = std::get_if<body::Response>(&*reply); response && response->payload.is_ok()) return {};
  return std::unexpected(ClientError::protocol("unexpected reply " + reply->debug_text()));
}

std::expected<void, ClientError> HostClient::usage_stats_clear(std::string_view consumer_id) const {
  return usage_stats_done(body::UsageStatsClear{std::string(consumer_id)});
}

}  // namespace host_client::client

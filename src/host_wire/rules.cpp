/*
 * Holds one compile-time row of rules for each frame kind and answers from those rows whether a
 * frame is to be refused and which capability words it needs. On first use the rows are copied,
 * with each kind's name, into a vector that is then indexed by the kind's number, so the rows must
 * stand in the enum's order; two static asserts hold them to it. refusal() combines the rows with
 * the connection's state, and turns to refused_read_only() where the payload may decide. Nothing
 * here changes a connection's state: moving it to the next stage is left to the caller.
 */
#include "host_wire/rules.h"

#include <cstddef>
#include <iterator>
#include <span>

namespace host_wire::rules {
namespace {

// Sender values are single bits, so one row can name several parties: here 2 | 4 = 6. refusal()
// does not read senders; it lets a relaying connection through by the relay flag, so a row for
// this party needs .relay = true as well.
constexpr unsigned kRelayParty = kDesktop | kRelayingHost;

// A kind's rules: its shape and senders, then only the rules that hold for
// it (pushed, served, refused read-only, relayed, a capability word).
struct Row {
  // The rows use designated initializers, which must name members in the order declared here.
  Kind kind;
  Shape shape;
  // A row that leaves this out still compiles and gets 0, which names no sender.
  unsigned senders;
  bool push = false;
  // While this is false, refusal() answers the kind with UnsupportedOperation on an attached,
  // writable connection that does not relay. That covers replies and pushes, and also
  // handshake_request and attach, which are taken only at the stages before Attached.
  bool served = false;
  // Set only where the payload makes no difference. TerminalOperation and Files leave it false
  // because some of their requests only read; refused_read_only() looks inside those two.
  bool refused_read_only = false;
  // Set this only together with served: refusal() lets a relaying connection's frame through on
  // this flag without looking at served.
  bool relay = false;
  // Left out, this is an empty view, and required_capabilities() then adds no word for the kind.
  std::string_view capability;
};

// Shorthands for the table below. The catalogue test totals the rows by shape, so a wrong letter
// shifts two of its counts.
constexpr Shape U = Shape::Unit;
constexpr Shape N = Shape::Newtype;
constexpr Shape S = Shape::Struct;

// One row per kind, in catalogue order.
constexpr Row kRows[] = {
    {.kind = Kind::HandshakeRequest, .shape = N, .senders = kClient},
    {.kind = Kind::Handshake, .shape = N, .senders = kHost},
    {.kind = Kind::Attach, .shape = N, .senders = kClient},
    {.kind = Kind::AttachmentAdmission, .shape = N, .senders = kHost},
    {.kind = Kind::TerminalOperation, .shape = N, .senders = kDesktop, .served = true},
    {.kind = Kind::TerminalOperationResult, .shape = N, .senders = kHost},
    {.kind = Kind::TerminalRecords, .shape = N, .senders = kHost, .push = true},
    {.kind = Kind::UnsupportedOperation, .shape = S, .senders = kHost},
    {.kind = Kind::Response, .shape = N, .senders = kHost},
    {.kind = Kind::Ping, .shape = U, .senders = kClient, .served = true, .relay = true},
    {.kind = Kind::Pong, .shape = U, .senders = kHost},
    {.kind = Kind::Shutdown, .shape = S, .senders = kDesktop, .served = true, .refused_read_only = true},
    {.kind = Kind::ShutdownAccepted, .shape = U, .senders = kHost},
    {.kind = Kind::ShutdownRefused, .shape = S, .senders = kHost},
    {.kind = Kind::BridgeSync,
     .shape = N,
     .senders = kRelayParty,
     .served = true,
     .refused_read_only = true,
     .relay = true,
     .capability = "bridge"},
    {.kind = Kind::BridgeSynced, .shape = S, .senders = kHost},
    {.kind = Kind::AttentionSubscribe, .shape = U, .senders = kDesktop, .served = true, .capability = "attention"},
    {.kind = Kind::AttentionSnapshot, .shape = S, .senders = kHost},
    {.kind = Kind::Attention, .shape = N, .senders = kHost, .push = true},
    {.kind = Kind::IntentsSubscribe, .shape = U, .senders = kDesktop, .served = true, .capability = "canvas_intents"},
    {.kind = Kind::CanvasIntent, .shape = N, .senders = kHost, .push = true},
    {.kind = Kind::IntentResult, .shape = S, .senders = kDesktop, .served = true, .refused_read_only = true},
    {.kind = Kind::NotesSubscribe, .shape = U, .senders = kDesktop, .served = true, .capability = "notes"},
    {.kind = Kind::NoteChanged, .shape = S, .senders = kHost, .push = true},
    {.kind = Kind::PortalFrame, .shape = N, .senders = kDesktop, .served = true, .capability = "portals"},
    {.kind = Kind::PortalFrameData, .shape = N, .senders = kHost},
    {.kind = Kind::PortalInput,
     .shape = S,
     .senders = kDesktop,
     .served = true,
     .refused_read_only = true,
     .capability = "portals"},
    {.kind = Kind::PortalReplied, .shape = N, .senders = kHost},
    {.kind = Kind::PortalClose,
     .shape = N,
     .senders = kDesktop,
     .served = true,
     .refused_read_only = true,
     .capability = "portals"},
    {.kind = Kind::PortalAdopt,
     .shape = S,
     .senders = kDesktop,
     .served = true,
     .refused_read_only = true,
     .capability = "portal_popups"},
    {.kind = Kind::BridgeQueue, .shape = N, .senders = kDesktop, .served = true, .capability = "task_queue"},
    {.kind = Kind::BridgeQueued, .shape = S, .senders = kHost},
    {.kind = Kind::BridgeOutbox,
     .shape = N,
     .senders = kRelayParty,
     .served = true,
     .refused_read_only = true,
     .relay = true,
     .capability = "bridge_federation"},
    {.kind = Kind::BridgeOutboxItems, .shape = S, .senders = kHost},
    {.kind = Kind::BridgeForward,
     .shape = S,
     .senders = kRelayParty,
     .served = true,
     .refused_read_only = true,
     .relay = true,
     .capability = "bridge_federation"},
    {.kind = Kind::BridgeForwarded, .shape = N, .senders = kHost},
    {.kind = Kind::RelayPlan,
     .shape = S,
     .senders = kDesktop,
     .served = true,
     .refused_read_only = true,
     .capability = "bridge_federation_service"},
    {.kind = Kind::RelayPlanStored, .shape = S, .senders = kHost},
    {.kind = Kind::RelayClaim,
     .shape = N,
     .senders = kDesktop,
     .served = true,
     .capability = "bridge_federation_service"},
    {.kind = Kind::RelayClaimed, .shape = N, .senders = kHost},
    {.kind = Kind::AskpassOffer,
     .shape = N,
     .senders = kDesktop,
     .served = true,
     .refused_read_only = true,
     .capability = "bridge_federation_service"},
    {.kind = Kind::ForwardAck,
     .shape = S,
     .senders = kRelayParty,
     .served = true,
     .refused_read_only = true,
     .relay = true,
     .capability = "bridge_federation"},
    {.kind = Kind::ForwardReject,
     .shape = S,
     .senders = kRelayParty,
     .served = true,
     .refused_read_only = true,
     .relay = true,
     .capability = "bridge_federation"},
    {.kind = Kind::WorkspaceLoad, .shape = N, .senders = kDesktop, .served = true, .capability = "workspace"},
    {.kind = Kind::WorkspaceLoaded, .shape = N, .senders = kHost},
    {.kind = Kind::WorkspaceSave,
     .shape = N,
     .senders = kDesktop,
     .served = true,
     .refused_read_only = true,
     .capability = "workspace"},
    {.kind = Kind::WorkspaceSaved, .shape = N, .senders = kHost},
    {.kind = Kind::DirectoryList, .shape = N, .senders = kDesktop, .served = true, .capability = "bind_directory"},
    {.kind = Kind::DirectoryListed, .shape = N, .senders = kHost},
    {.kind = Kind::AccessChanged, .shape = S, .senders = kHost, .push = true},
    {.kind = Kind::FindPrograms, .shape = S, .senders = kDesktop, .served = true, .capability = "agent_programs"},
    {.kind = Kind::ProgramsFound, .shape = S, .senders = kHost},
    {.kind = Kind::JournalQuery, .shape = S, .senders = kDesktop, .served = true, .capability = "journal"},
    {.kind = Kind::Journal, .shape = S, .senders = kHost},
    {.kind = Kind::Files, .shape = N, .senders = kDesktop, .served = true, .capability = "project_files"},
    {.kind = Kind::FilesReplied, .shape = N, .senders = kHost},
    {.kind = Kind::AuditRead, .shape = S, .senders = kDesktop, .served = true, .capability = "audit_log"},
    {.kind = Kind::AuditRecords, .shape = S, .senders = kHost},
    {.kind = Kind::UrlsSubscribe, .shape = U, .senders = kDesktop, .served = true, .capability = "open_urls"},
    {.kind = Kind::OpenUrl, .shape = S, .senders = kHost, .push = true},
    {.kind = Kind::CanvasRemove,
     .shape = S,
     .senders = kDesktop,
     .served = true,
     .refused_read_only = true,
     .capability = "canvas_remove"},
    {.kind = Kind::CanvasRemoved, .shape = S, .senders = kHost},
    {.kind = Kind::LoginPath, .shape = S, .senders = kDesktop, .served = true, .capability = "login_path"},
    {.kind = Kind::LoginPathIs, .shape = S, .senders = kHost},
    {.kind = Kind::UsageStatsConfig, .shape = N, .senders = kDesktop, .served = true, .capability = "usage_stats"},
    {.kind = Kind::UsageStatsPull, .shape = N, .senders = kDesktop, .served = true, .capability = "usage_stats"},
    {.kind = Kind::UsageStatsBatch, .shape = N, .senders = kHost},
    {.kind = Kind::UsageStatsAck, .shape = N, .senders = kDesktop, .served = true, .capability = "usage_stats"},
    {.kind = Kind::UsageStatsClear, .shape = S, .senders = kDesktop, .served = true, .capability = "usage_stats"},
    {.kind = Kind::OutboxSubscribe,
     .shape = U,
     .senders = kRelayParty,
     .served = true,
     .relay = true,
     .capability = "outbox_pushes"},
    {.kind = Kind::OutboxChanged, .shape = N, .senders = kHost, .push = true},
    {.kind = Kind::DriverState, .shape = S, .senders = kHost, .push = true},
    {.kind = Kind::CheckoutWatch, .shape = S, .senders = kDesktop, .served = true, .capability = "checkout_moves"},
    {.kind = Kind::CheckoutMoved, .shape = S, .senders = kHost, .push = true},
    {.kind = Kind::MachineNote,
     .shape = S,
     .senders = kDesktop,
     .served = true,
     .refused_read_only = true,
     .capability = "machine_notes"},
    {.kind = Kind::RelayAttend,
     .shape = S,
     .senders = kDesktop,
     .served = true,
     .refused_read_only = true,
     .capability = "relay_attend"},
    {.kind = Kind::StampAsk, .shape = S, .senders = kHost, .push = true},
    {.kind = Kind::StampGiven,
     .shape = S,
     .senders = kDesktop,
     .served = true,
     .refused_read_only = true,
     .capability = "relay_attend"},
    {.kind = Kind::MachineReach, .shape = S, .senders = kDesktop, .served = true, .capability = "machine_reach"},
    {.kind = Kind::MachineTurn, .shape = N, .senders = kHost},
};
// The array takes its length from the rows written, so a kind added to the enum without a row
// shows up here as a count that is one short.
static_assert(std::size(kRows) == kKindCount, "one row per kind");

// Row k is kind k's: a row put out of place fails the build, not a peer.
consteval bool rows_in_catalogue_order(std::span<const Row> rows) {
  // The length check alone would pass a table with one kind listed twice and another left out.
  // Comparing each row with its index catches that, and swaps too: with Ping and Pong exchanged, k
  // = 9 finds Pong and the result is false.
  for (std::size_t k = 0; k < rows.size(); ++k) {
    if (rows[k].kind != static_cast<Kind>(k)) return false;
  }
  return true;
}
static_assert(rows_in_catalogue_order(kRows), "rows follow the catalogue's order, each kind once");

// Turns the rows into the public KindInfo form, adding the name that kind_name() gives. Row order
// is kept, so index k in the result is still kind k.
std::vector<KindInfo> build() {
  std::vector<KindInfo> out;
  out.reserve(kKindCount);
  for (size_t k = 0; k < kKindCount; ++k) {
    const Row& r = kRows[k];
    // These values are matched to KindInfo's members by position. Four of them are neighbouring
    // bools, so reordering them here or in the struct would still compile and silently exchange
    // the rules.
    out.push_back(
        {r.kind, kind_name(r.kind), r.shape, r.senders, r.push, r.served, r.refused_read_only, r.relay, r.capability});
  }
  return out;
}

}  // namespace

const std::vector<KindInfo>& catalogue() {
  // Built once, on the first call, and initialised safely even if several threads arrive together.
  // The vector is const and lives as long as the program's statics, so references from here and
  // from info() can be kept.
  static const std::vector<KindInfo> table = build();
  return table;
}

// The index is not range-checked, so `kind` must be one of the catalogue's kinds, below
// kKindCount.
const KindInfo& info(Kind kind) { return catalogue()[static_cast<size_t>(kind)]; }

bool refused_read_only(const FrameBody& body) {
  // The row's flag settles the kinds that are refused whatever they carry; the payload is examined
  // only when the flag is clear.
  if (info(body.kind()).refused_read_only) return true;
  // Listing terminals passes on a read-only connection while terminal input is refused, though
  // both are the same kind.
  if (const auto* op = std::get_if<body::TerminalOperation>(&body)) return op->payload.changes_host();
  // Likewise a Read request passes and a WriteNote is refused. Another kind with both reading and
  // writing requests would need its own branch here, or it would pass whenever its row's flag is
  // clear.
  if (const auto* files = std::get_if<body::Files>(&body)) return files->payload.changes_host();
  return false;
}

// An empty result means the frame may go on to be served; otherwise the result is the body to
// answer with. The first check that fails decides the answer, so the order of the checks fixes
// which text a peer sees.
std::optional<FrameBody> refusal(const ConnectionState& state, const FrameBody& body) {
  const Kind kind = body.kind();
  if (state.stage != Stage::Attached) {
    // Ping passes at either early stage, while each opening step passes only at its own: a second
    // handshake_request once Handshaken is refused, and so is an attach while still New.
    const bool opening = kind == Kind::Ping || (state.stage == Stage::New && kind == Kind::HandshakeRequest) ||
                         (state.stage == Stage::Handshaken && kind == Kind::Attach);
    if (opening) return std::nullopt;
    return error_response(ErrorCode::AuthenticationFailed, std::string(kNotAttached));
  }
  // This must come before the read-only check. A relaying connection may have writable false and
  // still send bridge_outbox, a kind marked refused_read_only; may_relay takes the place of
  // writable here.
  if (state.relaying) {
    // The kind is tested before the lease, so workspace_load gets the relay-only answer even when
    // may_relay is false.
    if (!info(kind).relay) return error_response(ErrorCode::CapabilityUnavailable, std::string(kRelayOnly));
    // Without the lease every kind is refused, ping included.
    if (!state.may_relay) return error_response(ErrorCode::CapabilityUnavailable, std::string(kReadOnly));
    return std::nullopt;
  }
  if (!state.writable && refused_read_only(body)) {
    return error_response(ErrorCode::CapabilityUnavailable, std::string(kReadOnly));
  }
  // The answer carries the kind's wire name, so a pong sent to the host comes back as unsupported
  // "pong".
  if (!info(kind).served) return FrameBody(body::UnsupportedOperation{std::string(body.kind_name())});
  return std::nullopt;
}

// The row's word comes first and an extra word for a files request second, so the result has two
// entries at most. A plain Read gives just "project_files"; a Share gives "project_files", then
// "share_files".
std::vector<std::string_view> required_capabilities(const FrameBody& body) {
  std::vector<std::string_view> out;
  const std::string_view word = info(body.kind()).capability;
  if (!word.empty()) out.push_back(word);
  // The catalogue has one word per kind, so words that depend on which files request is carried
  // are chosen here. A request type not named below needs no more than the row's word.
  if (const auto* files = std::get_if<body::Files>(&body)) {
    const auto& request = files->payload;
    if (std::holds_alternative<files::request::Share>(request) ||
        std::holds_alternative<files::request::ReadBytes>(request) ||
        std::holds_alternative<files::request::Unshare>(request)) {
      out.push_back("share_files");
    } else if (std::holds_alternative<files::request::ReadNote>(request) ||
               std::holds_alternative<files::request::WriteNote>(request)) {
      out.push_back("note_text");
    }
  }
  return out;
}

}  // namespace host_wire::rules

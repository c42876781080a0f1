#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bridge_wire/portal_op.h"
#include "bridge_wire/portal_reply.h"
#include "host_wire/attach.h"
#include "host_wire/attention.h"
#include "host_wire/bridge.h"
#include "host_wire/canvas.h"
#include "host_wire/directory.h"
#include "host_wire/errors.h"
#include "host_wire/files.h"
#include "host_wire/handshake.h"
#include "host_wire/json_value.h"
#include "host_wire/portal.h"
#include "host_wire/relay.h"
#include "host_wire/terminal.h"
#include "host_wire/usage.h"
#include "host_wire/workspace.h"

// FrameBody: the one message a host wire frame carries, one of 80 kinds.
// Written as {"kind":"<name>","payload":<payload>}; the seven unit kinds as
// {"kind":"<name>"} alone. Each kind is a type of its own in host_wire::body:
// newtype kinds (body::Payload) hold their record as `payload`, struct kinds hold their
// inline fields, unit kinds nothing.
namespace host_wire {

// The kinds in catalogue order; a body's index() is its kind.
enum class Kind : uint8_t {
  HandshakeRequest,
  Handshake,
  Attach,
  AttachmentAdmission,
  TerminalOperation,
  TerminalOperationResult,
  TerminalRecords,
  UnsupportedOperation,
  Response,
  Ping,
  Pong,
  Shutdown,
  ShutdownAccepted,
  ShutdownRefused,
  BridgeSync,
  BridgeSynced,
  AttentionSubscribe,
  AttentionSnapshot,
  Attention,
  IntentsSubscribe,
  CanvasIntent,
  IntentResult,
  NotesSubscribe,
  NoteChanged,
  PortalFrame,
  PortalFrameData,
  PortalInput,
  PortalReplied,
  PortalClose,
  PortalAdopt,
  BridgeQueue,
  BridgeQueued,
  BridgeOutbox,
  BridgeOutboxItems,
  BridgeForward,
  BridgeForwarded,
  RelayPlan,
  RelayPlanStored,
  RelayClaim,
  RelayClaimed,
  AskpassOffer,
  ForwardAck,
  ForwardReject,
  WorkspaceLoad,
  WorkspaceLoaded,
  WorkspaceSave,
  WorkspaceSaved,
  DirectoryList,
  DirectoryListed,
  AccessChanged,
  FindPrograms,
  ProgramsFound,
  JournalQuery,
  Journal,
  Files,
  FilesReplied,
  AuditRead,
  AuditRecords,
  UrlsSubscribe,
  OpenUrl,
  CanvasRemove,
  CanvasRemoved,
  LoginPath,
  LoginPathIs,
  UsageStatsConfig,
  UsageStatsPull,
  UsageStatsBatch,
  UsageStatsAck,
  UsageStatsClear,
  OutboxSubscribe,
  OutboxChanged,
  DriverState,
  CheckoutWatch,
  CheckoutMoved,
  MachineNote,
  RelayAttend,
  StampAsk,
  StampGiven,
  MachineReach,
  MachineTurn,
};

namespace body {

// A kind that carries one record of a payload family as its `payload`.
// The kind is part of the type: two kinds may carry the same record.
template <Kind K, typename P>
struct Payload {
  P payload;
  friend bool operator==(const Payload&, const Payload&) = default;
};

using HandshakeRequest = Payload<Kind::HandshakeRequest, host_wire::HandshakeRequest>;
using Handshake = Payload<Kind::Handshake, NegotiatedHandshake>;
using Attach = Payload<Kind::Attach, host_wire::Attach>;
using AttachmentAdmission = Payload<Kind::AttachmentAdmission, host_wire::AttachmentAdmission>;
using TerminalOperation = Payload<Kind::TerminalOperation, terminal::TerminalOperation>;
using TerminalOperationResult = Payload<Kind::TerminalOperationResult, terminal::TerminalOperationResult>;
using TerminalRecords = Payload<Kind::TerminalRecords, terminal::TerminalRecords>;

struct UnsupportedOperation {
  std::string operation;
  friend bool operator==(const UnsupportedOperation&, const UnsupportedOperation&) = default;
};

using Response = Payload<Kind::Response, ProtocolResponse>;
struct Ping {
  friend bool operator==(const Ping&, const Ping&) = default;
};
struct Pong {
  friend bool operator==(const Pong&, const Pong&) = default;
};

struct Shutdown {
  bool if_idle = false;
  friend bool operator==(const Shutdown&, const Shutdown&) = default;
};

struct ShutdownAccepted {
  friend bool operator==(const ShutdownAccepted&, const ShutdownAccepted&) = default;
};

struct ShutdownRefused {
  uint32_t running_terminals = 0;
  friend bool operator==(const ShutdownRefused&, const ShutdownRefused&) = default;
};

using BridgeSync = Payload<Kind::BridgeSync, bridge::Topology>;

struct BridgeSynced {
  std::string endpoint;
  friend bool operator==(const BridgeSynced&, const BridgeSynced&) = default;
};

struct AttentionSubscribe {
  friend bool operator==(const AttentionSubscribe&, const AttentionSubscribe&) = default;
};

struct AttentionSnapshot {
  std::vector<attention::AttentionUpdate> items;
  friend bool operator==(const AttentionSnapshot&, const AttentionSnapshot&) = default;
};

using Attention = Payload<Kind::Attention, attention::AttentionUpdate>;
struct IntentsSubscribe {
  friend bool operator==(const IntentsSubscribe&, const IntentsSubscribe&) = default;
};
using CanvasIntent = Payload<Kind::CanvasIntent, canvas::IntentRequest>;

struct IntentResult {
  std::string id;
  canvas::IntentOutcome outcome;
  friend bool operator==(const IntentResult&, const IntentResult&) = default;
};

struct NotesSubscribe {
  friend bool operator==(const NotesSubscribe&, const NotesSubscribe&) = default;
};

struct NoteChanged {
  std::string workspace;
  std::string canvas;
  uint64_t node = 0;
  friend bool operator==(const NoteChanged&, const NoteChanged&) = default;
};

using PortalFrame = Payload<Kind::PortalFrame, portal::FrameRequest>;
using PortalFrameData = Payload<Kind::PortalFrameData, portal::Frame>;

struct PortalInput {
  portal::PortalRef portal;
  std::string url;
  bridge_wire::portal::PortalOp op;
  friend bool operator==(const PortalInput&, const PortalInput&) = default;
};

using PortalReplied = Payload<Kind::PortalReplied, bridge_wire::portal::PortalReply>;
using PortalClose = Payload<Kind::PortalClose, portal::PortalRef>;

struct PortalAdopt {
  portal::PortalRef portal;
  std::string target;
  friend bool operator==(const PortalAdopt&, const PortalAdopt&) = default;
};

using BridgeQueue = Payload<Kind::BridgeQueue, bridge::LayerKey>;

struct BridgeQueued {
  std::vector<bridge::QueuedTask> tasks;
  friend bool operator==(const BridgeQueued&, const BridgeQueued&) = default;
};

using BridgeOutbox = Payload<Kind::BridgeOutbox, bridge::LayerKey>;

struct BridgeOutboxItems {
  std::vector<bridge::OutboxItem> items;
  friend bool operator==(const BridgeOutboxItems&, const BridgeOutboxItems&) = default;
};

struct BridgeForward {
  bridge::LayerKey layer;
  std::string from_host;
  bridge::OutboxItem item;
  friend bool operator==(const BridgeForward&, const BridgeForward&) = default;
};

using BridgeForwarded = Payload<Kind::BridgeForwarded, bridge::ForwardOutcome>;

struct RelayPlan {
  bridge::LayerKey layer;
  relay::RelayPlan plan;
  friend bool operator==(const RelayPlan&, const RelayPlan&) = default;
};

// The layer's workspace id names a folder of the host's state directory:
// only a plain id is taken (the record's check refuses any other).
std::optional<std::string> refusal(const RelayPlan& plan);

struct RelayPlanStored {
  uint64_t last_revision = 0;
  friend bool operator==(const RelayPlanStored&, const RelayPlanStored&) = default;
};

using RelayClaim = Payload<Kind::RelayClaim, bridge::LayerKey>;
using RelayClaimed = Payload<Kind::RelayClaimed, relay::RelayGrant>;
using AskpassOffer = Payload<Kind::AskpassOffer, relay::AskpassOffer>;

struct ForwardAck {
  bridge::LayerKey layer;
  std::string id;
  friend bool operator==(const ForwardAck&, const ForwardAck&) = default;
};

struct ForwardReject {
  bridge::LayerKey layer;
  std::string id;
  std::string reason;
  friend bool operator==(const ForwardReject&, const ForwardReject&) = default;
};

using WorkspaceLoad = Payload<Kind::WorkspaceLoad, workspace::Load>;
using WorkspaceLoaded = Payload<Kind::WorkspaceLoaded, workspace::Loaded>;
using WorkspaceSave = Payload<Kind::WorkspaceSave, workspace::Save>;
using WorkspaceSaved = Payload<Kind::WorkspaceSaved, workspace::SaveOutcome>;
using DirectoryList = Payload<Kind::DirectoryList, directory::List>;
using DirectoryListed = Payload<Kind::DirectoryListed, directory::Listed>;

struct AccessChanged {
  Access access = Access::ReadOnly;
  friend bool operator==(const AccessChanged&, const AccessChanged&) = default;
};

// Told to a connection that asked to write and waits: whether the desktop
// driving the host reads what it is sent. A driver that stops reading
// keeps the host until another desktop takes over.
struct DriverState {
  bool answering = true;
  friend bool operator==(const DriverState&, const DriverState&) = default;
};

struct FindPrograms {
  std::vector<std::string> programs;
  friend bool operator==(const FindPrograms&, const FindPrograms&) = default;
};

struct ProgramsFound {
  std::vector<std::string> found;
  friend bool operator==(const ProgramsFound&, const ProgramsFound&) = default;
};

struct JournalQuery {
  uint64_t since_ms = 0;
  friend bool operator==(const JournalQuery&, const JournalQuery&) = default;
};

struct Journal {
  std::vector<attention::JournalEntry> entries;
  friend bool operator==(const Journal&, const Journal&) = default;
};

using Files = Payload<Kind::Files, files::Request>;
using FilesReplied = Payload<Kind::FilesReplied, files::Reply>;

struct AuditRead {
  uint64_t after = 0;
  uint32_t max = 0;
  friend bool operator==(const AuditRead&, const AuditRead&) = default;
};

struct AuditRecords {
  std::vector<std::string> lines;
  uint64_t last = 0;
  friend bool operator==(const AuditRecords&, const AuditRecords&) = default;
};

struct UrlsSubscribe {
  friend bool operator==(const UrlsSubscribe&, const UrlsSubscribe&) = default;
};

struct OpenUrl {
  std::string url;
  friend bool operator==(const OpenUrl&, const OpenUrl&) = default;
};

struct CanvasRemove {
  std::string workspace;
  std::string canvas;
  std::optional<std::string> document;
  // The refusal to answer before anything is closed or forgotten: a
  // document that is no plain workspace id never names a file to delete.
  std::optional<StructuredError> invalid() const;
  friend bool operator==(const CanvasRemove&, const CanvasRemove&) = default;
};

struct CanvasRemoved {
  uint32_t terminals = 0;
  friend bool operator==(const CanvasRemoved&, const CanvasRemoved&) = default;
};

struct LoginPath {
  friend bool operator==(const LoginPath&, const LoginPath&) = default;
};

struct LoginPathIs {
  std::optional<std::string> path;
  friend bool operator==(const LoginPathIs&, const LoginPathIs&) = default;
};

using UsageStatsConfig = Payload<Kind::UsageStatsConfig, usage::Config>;
using UsageStatsPull = Payload<Kind::UsageStatsPull, usage::Pull>;
using UsageStatsBatch = Payload<Kind::UsageStatsBatch, usage::Batch>;
using UsageStatsAck = Payload<Kind::UsageStatsAck, usage::Ack>;

struct UsageStatsClear {
  std::string consumer_id;
  friend bool operator==(const UsageStatsClear&, const UsageStatsClear&) = default;
};

// A carrier (a desktop, another machine's relayer) asks to hear of every
// item a layer's bridge keeps for another machine, so that it carries the
// item at once rather than at its next look.
struct OutboxSubscribe {
  friend bool operator==(const OutboxSubscribe&, const OutboxSubscribe&) = default;
};

// A layer's bridge kept a new item for another machine.
using OutboxChanged = Payload<Kind::OutboxChanged, bridge::LayerKey>;

// A desktop asks to be told when the checkout of the project folder `root`
// (a folder the host lets desktops reach) moves: a commit, or another
// branch checked out. The host looks at it each time it answers that
// connection's bridge_outbox, and tells of a move right before that answer:
// an item listed there is never newer than what the desktop was told of.
struct CheckoutWatch {
  std::string root;
  friend bool operator==(const CheckoutWatch&, const CheckoutWatch&) = default;
};

// The checkout of a watched `root` moved since the host last told of it, or
// since the watch began.
struct CheckoutMoved {
  std::string root;
  friend bool operator==(const CheckoutMoved&, const CheckoutMoved&) = default;
};

// Why the layer's items for `machine` cannot cross now, from the desktop
// that relays the layer and cannot reach the machine itself (its link is
// cut, the machine refuses the login, another desktop drives it); no note
// once it can. The host's bridge tells the agents whose tasks wait for the
// machine, for as long as the connection that said it lasts.
struct MachineNote {
  bridge::LayerKey layer;
  std::string machine;
  std::optional<std::string> note;
  friend bool operator==(const MachineNote&, const MachineNote&) = default;
};

// A desktop has the layer's canvas open (or carries it on after its view
// went): the host's relayer carries the layer as for an open Korvale (its
// machines with relaying while closed off too) and asks this connection,
// item by item, whether to stamp a crossing (`stamps`; without, items go
// unstamped). `attended` false, or the connection's end, gives the layer
// back to the relayer's ways for a closed Korvale. Each one sent is also
// the desktop's word to look again at once: a git run it waited for is
// done, or a machine it took over may be linked now.
struct RelayAttend {
  bridge::LayerKey layer;
  bool attended = true;
  bool stamps = false;
  friend bool operator==(const RelayAttend&, const RelayAttend&) = default;
};

// The relayer asks the attending desktop whether to stamp the item `item`
// of `layer` crossing from `from` to `to` (absent: the home machine);
// answered with stamp_given under the same `ask`.
struct StampAsk {
  uint64_t ask = 0;
  bridge::LayerKey layer;
  std::string item;
  std::optional<std::string> from;
  std::optional<std::string> to;
  friend bool operator==(const StampAsk&, const StampAsk&) = default;
};

struct StampGiven {
  uint64_t ask = 0;
  relay::StampAnswer stamp;
  friend bool operator==(const StampGiven&, const StampGiven&) = default;
};

// A step of this desktop's dialing of `machine` (reach_op): the host keeps
// the machine's one schedule for its own links and every desktop's, and
// answers with machine_turn.
struct MachineReach {
  relay::MachineTarget machine;
  relay::ReachOp op;
  friend bool operator==(const MachineReach&, const MachineReach&) = default;
};

using MachineTurn = Payload<Kind::MachineTurn, relay::MachineTurn>;

}  // namespace body

inline constexpr size_t kKindCount = 80;

struct FrameBody
    : std::variant<
          body::HandshakeRequest, body::Handshake, body::Attach, body::AttachmentAdmission, body::TerminalOperation,
          body::TerminalOperationResult, body::TerminalRecords, body::UnsupportedOperation, body::Response, body::Ping,
          body::Pong, body::Shutdown, body::ShutdownAccepted, body::ShutdownRefused, body::BridgeSync,
          body::BridgeSynced, body::AttentionSubscribe, body::AttentionSnapshot, body::Attention,
          body::IntentsSubscribe, body::CanvasIntent, body::IntentResult, body::NotesSubscribe, body::NoteChanged,
          body::PortalFrame, body::PortalFrameData, body::PortalInput, body::PortalReplied, body::PortalClose,
          body::PortalAdopt, body::BridgeQueue, body::BridgeQueued, body::BridgeOutbox, body::BridgeOutboxItems,
          body::BridgeForward, body::BridgeForwarded, body::RelayPlan, body::RelayPlanStored, body::RelayClaim,
          body::RelayClaimed, body::AskpassOffer, body::ForwardAck, body::ForwardReject, body::WorkspaceLoad,
          body::WorkspaceLoaded, body::WorkspaceSave, body::WorkspaceSaved, body::DirectoryList, body::DirectoryListed,
          body::AccessChanged, body::FindPrograms, body::ProgramsFound, body::JournalQuery, body::Journal, body::Files,
          body::FilesReplied, body::AuditRead, body::AuditRecords, body::UrlsSubscribe, body::OpenUrl,
          body::CanvasRemove, body::CanvasRemoved, body::LoginPath, body::LoginPathIs, body::UsageStatsConfig,
          body::UsageStatsPull, body::UsageStatsBatch, body::UsageStatsAck, body::UsageStatsClear,
          body::OutboxSubscribe, body::OutboxChanged, body::DriverState, body::CheckoutWatch, body::CheckoutMoved,
          body::MachineNote, body::RelayAttend, body::StampAsk, body::StampGiven, body::MachineReach,
          body::MachineTurn> {
  using variant::variant;

  // Copying, moving, destroying and comparing an 80-way variant instantiates
  // code for every kind; defined once in body.cpp instead of in every file
  // that passes a body around.
  FrameBody();
  FrameBody(const FrameBody&);
  FrameBody(FrameBody&&) noexcept;
  FrameBody& operator=(const FrameBody&);
  FrameBody& operator=(FrameBody&&) noexcept;
  ~FrameBody();
  friend bool operator==(const FrameBody&, const FrameBody&);

  Kind kind() const { return static_cast<Kind>(index()); }
  // The wire name of the kind, "ping", "bridge_sync", ...
  std::string_view kind_name() const;
  // The kind in UpperCamelCase and the payload's fields, for error texts
  // ("unexpected reply {}"); secrets (credential, token) are left out.
  std::string debug_text() const;
};

static_assert(std::variant_size_v<FrameBody::variant> == kKindCount);

// The wire name of a kind.
std::string_view kind_name(Kind kind);
// The kind of a wire name, if the catalogue has it.
std::optional<Kind> kind_from_name(std::string_view name);

// A generic "response" body.
FrameBody ok_response();
FrameBody error_response(ErrorCode code, std::string message);

// A body as JSON text and back. The codec of all 80 kinds is compiled once,
// in body_codec.cpp; everything else reads and writes bodies (and frames,
// see frame.h) through these functions.
std::expected<FrameBody, json::Error> read_body(std::string_view text);
std::string write_body(const FrameBody& body);

// The kind in UpperCamelCase, as error texts name it ("ShutdownRefused").
std::string_view variant_name(const FrameBody& body);

}  // namespace host_wire

// Declared only: the description lives in body_codec.cpp, so that no other
// file instantiates the codec (json::read<FrameBody> does not compile
// elsewhere; use read_body and write_body).
template <>
struct json::Describe<host_wire::FrameBody>;

// ---- JSON descriptions of the inline payloads -------------------------------------

template <>
struct json::Describe<host_wire::body::UnsupportedOperation> {
  using T = host_wire::body::UnsupportedOperation;
  static constexpr auto record = json::record<T>("UnsupportedOperation", json::field("operation", &T::operation));
};
template <>
struct json::Describe<host_wire::body::Ping> {
  using T = host_wire::body::Ping;
  static constexpr auto record = json::record<T>("Ping");
};
template <>
struct json::Describe<host_wire::body::Pong> {
  using T = host_wire::body::Pong;
  static constexpr auto record = json::record<T>("Pong");
};
template <>
struct json::Describe<host_wire::body::Shutdown> {
  using T = host_wire::body::Shutdown;
  static constexpr auto record = json::record<T>("Shutdown", json::field("if_idle", &T::if_idle));
};
template <>
struct json::Describe<host_wire::body::ShutdownAccepted> {
  using T = host_wire::body::ShutdownAccepted;
  static constexpr auto record = json::record<T>("ShutdownAccepted");
};
template <>
struct json::Describe<host_wire::body::ShutdownRefused> {
  using T = host_wire::body::ShutdownRefused;
  static constexpr auto record =
      json::record<T>("ShutdownRefused", json::field("running_terminals", &T::running_terminals));
};
template <>
struct json::Describe<host_wire::body::BridgeSynced> {
  using T = host_wire::body::BridgeSynced;
  static constexpr auto record = json::record<T>("BridgeSynced", json::field("endpoint", &T::endpoint));
};
template <>
struct json::Describe<host_wire::body::AttentionSubscribe> {
  using T = host_wire::body::AttentionSubscribe;
  static constexpr auto record = json::record<T>("AttentionSubscribe");
};
template <>
struct json::Describe<host_wire::body::AttentionSnapshot> {
  using T = host_wire::body::AttentionSnapshot;
  static constexpr auto record = json::record<T>("AttentionSnapshot", json::field("items", &T::items));
};
template <>
struct json::Describe<host_wire::body::IntentsSubscribe> {
  using T = host_wire::body::IntentsSubscribe;
  static constexpr auto record = json::record<T>("IntentsSubscribe");
};
template <>
struct json::Describe<host_wire::body::IntentResult> {
  using T = host_wire::body::IntentResult;
  static constexpr auto record =
      json::record<T>("IntentResult", json::field("id", &T::id), json::field("outcome", &T::outcome));
};
template <>
struct json::Describe<host_wire::body::NotesSubscribe> {
  using T = host_wire::body::NotesSubscribe;
  static constexpr auto record = json::record<T>("NotesSubscribe");
};
template <>
struct json::Describe<host_wire::body::NoteChanged> {
  using T = host_wire::body::NoteChanged;
  static constexpr auto record = json::record<T>("NoteChanged", json::field("workspace", &T::workspace),
                                                 json::field("canvas", &T::canvas), json::field("node", &T::node));
};
template <>
struct json::Describe<host_wire::body::PortalInput> {
  using T = host_wire::body::PortalInput;
  static constexpr auto record = json::record<T>("PortalInput", json::field("portal", &T::portal),
                                                 json::field("url", &T::url), json::field("op", &T::op));
};
template <>
struct json::Describe<host_wire::body::PortalAdopt> {
  using T = host_wire::body::PortalAdopt;
  static constexpr auto record =
      json::record<T>("PortalAdopt", json::field("portal", &T::portal), json::field("target", &T::target));
};
template <>
struct json::Describe<host_wire::body::BridgeQueued> {
  using T = host_wire::body::BridgeQueued;
  static constexpr auto record = json::record<T>("BridgeQueued", json::field("tasks", &T::tasks));
};
template <>
struct json::Describe<host_wire::body::BridgeOutboxItems> {
  using T = host_wire::body::BridgeOutboxItems;
  static constexpr auto record = json::record<T>("BridgeOutboxItems", json::field("items", &T::items));
};
template <>
struct json::Describe<host_wire::body::BridgeForward> {
  using T = host_wire::body::BridgeForward;
  static constexpr auto record =
      json::record<T>("BridgeForward", json::field("layer", &T::layer), json::field("from_host", &T::from_host),
                      json::field("item", &T::item));
};
template <>
struct json::Describe<host_wire::body::RelayPlan> {
  using T = host_wire::body::RelayPlan;
  static constexpr auto record =
      json::record<T>("RelayPlan", json::field("layer", &T::layer), json::field("plan", &T::plan));
  static std::optional<std::string> check(const T& plan) { return host_wire::body::refusal(plan); }
};
template <>
struct json::Describe<host_wire::body::RelayPlanStored> {
  using T = host_wire::body::RelayPlanStored;
  static constexpr auto record = json::record<T>("RelayPlanStored", json::field("last_revision", &T::last_revision));
};
template <>
struct json::Describe<host_wire::body::ForwardAck> {
  using T = host_wire::body::ForwardAck;
  static constexpr auto record =
      json::record<T>("ForwardAck", json::field("layer", &T::layer), json::field("id", &T::id));
};
template <>
struct json::Describe<host_wire::body::ForwardReject> {
  using T = host_wire::body::ForwardReject;
  static constexpr auto record = json::record<T>("ForwardReject", json::field("layer", &T::layer),
                                                 json::field("id", &T::id), json::field("reason", &T::reason));
};
template <>
struct json::Describe<host_wire::body::AccessChanged> {
  using T = host_wire::body::AccessChanged;
  static constexpr auto record = json::record<T>("AccessChanged", json::field("access", &T::access));
};
template <>
struct json::Describe<host_wire::body::DriverState> {
  using T = host_wire::body::DriverState;
  static constexpr auto record = json::record<T>("DriverState", json::field("answering", &T::answering));
};
template <>
struct json::Describe<host_wire::body::CheckoutWatch> {
  using T = host_wire::body::CheckoutWatch;
  static constexpr auto record = json::record<T>("CheckoutWatch", json::field("root", &T::root));
};
template <>
struct json::Describe<host_wire::body::CheckoutMoved> {
  using T = host_wire::body::CheckoutMoved;
  static constexpr auto record = json::record<T>("CheckoutMoved", json::field("root", &T::root));
};
template <>
struct json::Describe<host_wire::body::MachineNote> {
  using T = host_wire::body::MachineNote;
  static constexpr auto record = json::record<T>("MachineNote", json::field("layer", &T::layer),
                                                 json::field("machine", &T::machine), json::field("note", &T::note));
};
template <>
struct json::Describe<host_wire::body::RelayAttend> {
  using T = host_wire::body::RelayAttend;
  static constexpr auto record = json::record<T>("RelayAttend", json::field("layer", &T::layer),
                                                 json::field("attended", &T::attended), json::field("stamps", &T::stamps));
};
template <>
struct json::Describe<host_wire::body::StampAsk> {
  using T = host_wire::body::StampAsk;
  static constexpr auto record =
      json::record<T>("StampAsk", json::field("ask", &T::ask), json::field("layer", &T::layer),
                      json::field("item", &T::item), json::field("from", &T::from, json::OmitAbsent),
                      json::field("to", &T::to, json::OmitAbsent));
};
template <>
struct json::Describe<host_wire::body::StampGiven> {
  using T = host_wire::body::StampGiven;
  static constexpr auto record =
      json::record<T>("StampGiven", json::field("ask", &T::ask), json::field("stamp", &T::stamp));
};
template <>
struct json::Describe<host_wire::body::MachineReach> {
  using T = host_wire::body::MachineReach;
  static constexpr auto record =
      json::record<T>("MachineReach", json::field("machine", &T::machine), json::field("op", &T::op));
};
template <>
struct json::Describe<host_wire::body::FindPrograms> {
  using T = host_wire::body::FindPrograms;
  static constexpr auto record = json::record<T>("FindPrograms", json::field("programs", &T::programs));
};
template <>
struct json::Describe<host_wire::body::ProgramsFound> {
  using T = host_wire::body::ProgramsFound;
  static constexpr auto record = json::record<T>("ProgramsFound", json::field("found", &T::found));
};
template <>
struct json::Describe<host_wire::body::JournalQuery> {
  using T = host_wire::body::JournalQuery;
  static constexpr auto record = json::record<T>("JournalQuery", json::field("since_ms", &T::since_ms));
};
template <>
struct json::Describe<host_wire::body::Journal> {
  using T = host_wire::body::Journal;
  static constexpr auto record = json::record<T>("Journal", json::field("entries", &T::entries));
};
template <>
struct json::Describe<host_wire::body::AuditRead> {
  using T = host_wire::body::AuditRead;
  static constexpr auto record =
      json::record<T>("AuditRead", json::field("after", &T::after), json::field("max", &T::max));
};
template <>
struct json::Describe<host_wire::body::AuditRecords> {
  using T = host_wire::body::AuditRecords;
  static constexpr auto record =
      json::record<T>("AuditRecords", json::field("lines", &T::lines), json::field("last", &T::last));
};
template <>
struct json::Describe<host_wire::body::UrlsSubscribe> {
  using T = host_wire::body::UrlsSubscribe;
  static constexpr auto record = json::record<T>("UrlsSubscribe");
};
template <>
struct json::Describe<host_wire::body::OpenUrl> {
  using T = host_wire::body::OpenUrl;
  static constexpr auto record = json::record<T>("OpenUrl", json::field("url", &T::url));
};
template <>
struct json::Describe<host_wire::body::CanvasRemove> {
  using T = host_wire::body::CanvasRemove;
  static constexpr auto record =
      json::record<T>("CanvasRemove", json::field("workspace", &T::workspace), json::field("canvas", &T::canvas),
                      json::field("document", &T::document));
};
template <>
struct json::Describe<host_wire::body::CanvasRemoved> {
  using T = host_wire::body::CanvasRemoved;
  static constexpr auto record = json::record<T>("CanvasRemoved", json::field("terminals", &T::terminals));
};
template <>
struct json::Describe<host_wire::body::LoginPath> {
  using T = host_wire::body::LoginPath;
  static constexpr auto record = json::record<T>("LoginPath");
};
template <>
struct json::Describe<host_wire::body::LoginPathIs> {
  using T = host_wire::body::LoginPathIs;
  static constexpr auto record = json::record<T>("LoginPathIs", json::field("path", &T::path));
};
template <>
struct json::Describe<host_wire::body::UsageStatsClear> {
  using T = host_wire::body::UsageStatsClear;
  static constexpr auto record = json::record<T>("UsageStatsClear", json::field("consumer_id", &T::consumer_id));
};

template <>
struct json::Describe<host_wire::body::OutboxSubscribe> {
  using T = host_wire::body::OutboxSubscribe;
  static constexpr auto record = json::record<T>("OutboxSubscribe");
};

// Kinds that carry a record of a payload family read and write as it.
template <host_wire::Kind K, typename P>
struct json::Describe<host_wire::body::Payload<K, P>> {
  static constexpr auto transparent = &host_wire::body::Payload<K, P>::payload;
};

#pragma once

#include <cstdint>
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
#include "host_wire/tagged.h"
#include "host_wire/terminal.h"
#include "host_wire/usage.h"
#include "host_wire/workspace.h"

// FrameBody: the one message a host wire frame carries, one of 69 kinds.
// Written as {"kind":"<name>","payload":<payload>}; the seven unit kinds as
// {"kind":"<name>"} alone. Each kind is a type of its own in host_wire::body:
// newtype kinds hold their record as `payload`, struct kinds hold their
// inline fields, unit kinds nothing.
namespace host_wire {

namespace body {

#define HOST_WIRE_NEWTYPE(NAME, TYPE)                     \
  struct NAME {                                           \
    TYPE payload;                                         \
    friend bool operator==(const NAME&, const NAME&) = default; \
  }
#define HOST_WIRE_UNIT(NAME)                              \
  struct NAME {                                           \
    friend bool operator==(const NAME&, const NAME&) = default; \
  }

HOST_WIRE_NEWTYPE(HandshakeRequest, host_wire::HandshakeRequest);
HOST_WIRE_NEWTYPE(Handshake, NegotiatedHandshake);
HOST_WIRE_NEWTYPE(Attach, host_wire::Attach);
HOST_WIRE_NEWTYPE(AttachmentAdmission, host_wire::AttachmentAdmission);
HOST_WIRE_NEWTYPE(TerminalOperation, terminal::TerminalOperation);
HOST_WIRE_NEWTYPE(TerminalOperationResult, terminal::TerminalOperationResult);
HOST_WIRE_NEWTYPE(TerminalRecords, terminal::TerminalRecords);

struct UnsupportedOperation {
  std::string operation;
  friend bool operator==(const UnsupportedOperation&, const UnsupportedOperation&) = default;
};

HOST_WIRE_NEWTYPE(Response, ProtocolResponse);
HOST_WIRE_UNIT(Ping);
HOST_WIRE_UNIT(Pong);

struct Shutdown {
  bool if_idle = false;
  friend bool operator==(const Shutdown&, const Shutdown&) = default;
};

HOST_WIRE_UNIT(ShutdownAccepted);

struct ShutdownRefused {
  uint32_t running_terminals = 0;
  friend bool operator==(const ShutdownRefused&, const ShutdownRefused&) = default;
};

HOST_WIRE_NEWTYPE(BridgeSync, bridge::Topology);

struct BridgeSynced {
  std::string endpoint;
  friend bool operator==(const BridgeSynced&, const BridgeSynced&) = default;
};

HOST_WIRE_UNIT(AttentionSubscribe);

struct AttentionSnapshot {
  std::vector<attention::AttentionUpdate> items;
  friend bool operator==(const AttentionSnapshot&, const AttentionSnapshot&) = default;
};

HOST_WIRE_NEWTYPE(Attention, attention::AttentionUpdate);
HOST_WIRE_UNIT(IntentsSubscribe);
HOST_WIRE_NEWTYPE(CanvasIntent, canvas::IntentRequest);

struct IntentResult {
  std::string id;
  canvas::IntentOutcome outcome;
  friend bool operator==(const IntentResult&, const IntentResult&) = default;
};

HOST_WIRE_UNIT(NotesSubscribe);

struct NoteChanged {
  std::string workspace;
  std::string canvas;
  uint64_t node = 0;
  friend bool operator==(const NoteChanged&, const NoteChanged&) = default;
};

HOST_WIRE_NEWTYPE(PortalFrame, portal::FrameRequest);
HOST_WIRE_NEWTYPE(PortalFrameData, portal::Frame);

struct PortalInput {
  portal::PortalRef portal;
  std::string url;
  bridge_wire::portal::PortalOp op;
  friend bool operator==(const PortalInput&, const PortalInput&) = default;
};

HOST_WIRE_NEWTYPE(PortalReplied, bridge_wire::portal::PortalReply);
HOST_WIRE_NEWTYPE(PortalClose, portal::PortalRef);

struct PortalAdopt {
  portal::PortalRef portal;
  std::string target;
  friend bool operator==(const PortalAdopt&, const PortalAdopt&) = default;
};

HOST_WIRE_NEWTYPE(BridgeQueue, bridge::LayerKey);

struct BridgeQueued {
  std::vector<bridge::QueuedTask> tasks;
  friend bool operator==(const BridgeQueued&, const BridgeQueued&) = default;
};

HOST_WIRE_NEWTYPE(BridgeOutbox, bridge::LayerKey);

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

HOST_WIRE_NEWTYPE(BridgeForwarded, bridge::ForwardOutcome);

struct RelayPlan {
  bridge::LayerKey layer;
  relay::RelayPlan plan;
  friend bool operator==(const RelayPlan&, const RelayPlan&) = default;
};

// The layer's workspace id names a folder of the host's state directory:
// only a plain id is taken.
std::optional<std::string> refusal(const RelayPlan& plan);

struct RelayPlanStored {
  uint64_t last_revision = 0;
  friend bool operator==(const RelayPlanStored&, const RelayPlanStored&) = default;
};

HOST_WIRE_NEWTYPE(RelayClaim, bridge::LayerKey);
HOST_WIRE_NEWTYPE(RelayClaimed, relay::RelayGrant);
HOST_WIRE_NEWTYPE(AskpassOffer, relay::AskpassOffer);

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

HOST_WIRE_NEWTYPE(WorkspaceLoad, workspace::Load);
HOST_WIRE_NEWTYPE(WorkspaceLoaded, workspace::Loaded);
HOST_WIRE_NEWTYPE(WorkspaceSave, workspace::Save);
HOST_WIRE_NEWTYPE(WorkspaceSaved, workspace::SaveOutcome);
HOST_WIRE_NEWTYPE(DirectoryList, directory::List);
HOST_WIRE_NEWTYPE(DirectoryListed, directory::Listed);

struct AccessChanged {
  Access access = Access::ReadOnly;
  friend bool operator==(const AccessChanged&, const AccessChanged&) = default;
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

HOST_WIRE_NEWTYPE(Files, files::Request);
HOST_WIRE_NEWTYPE(FilesReplied, files::Reply);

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

HOST_WIRE_UNIT(UrlsSubscribe);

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

HOST_WIRE_NEWTYPE(UsageStatsConfig, usage::Config);
HOST_WIRE_NEWTYPE(UsageStatsPull, usage::Pull);
HOST_WIRE_NEWTYPE(UsageStatsBatch, usage::Batch);
HOST_WIRE_NEWTYPE(UsageStatsAck, usage::Ack);

struct UsageStatsClear {
  std::string consumer_id;
  friend bool operator==(const UsageStatsClear&, const UsageStatsClear&) = default;
};

#undef HOST_WIRE_NEWTYPE
#undef HOST_WIRE_UNIT

}  // namespace body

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
};

inline constexpr size_t kKindCount = 69;

struct FrameBody
    : std::variant<body::HandshakeRequest, body::Handshake, body::Attach, body::AttachmentAdmission,
                   body::TerminalOperation, body::TerminalOperationResult, body::TerminalRecords,
                   body::UnsupportedOperation, body::Response, body::Ping, body::Pong, body::Shutdown,
                   body::ShutdownAccepted, body::ShutdownRefused, body::BridgeSync, body::BridgeSynced,
                   body::AttentionSubscribe, body::AttentionSnapshot, body::Attention, body::IntentsSubscribe,
                   body::CanvasIntent, body::IntentResult, body::NotesSubscribe, body::NoteChanged, body::PortalFrame,
                   body::PortalFrameData, body::PortalInput, body::PortalReplied, body::PortalClose, body::PortalAdopt,
                   body::BridgeQueue, body::BridgeQueued, body::BridgeOutbox, body::BridgeOutboxItems,
                   body::BridgeForward, body::BridgeForwarded, body::RelayPlan, body::RelayPlanStored,
                   body::RelayClaim, body::RelayClaimed, body::AskpassOffer, body::ForwardAck, body::ForwardReject,
                   body::WorkspaceLoad, body::WorkspaceLoaded, body::WorkspaceSave, body::WorkspaceSaved,
                   body::DirectoryList, body::DirectoryListed, body::AccessChanged, body::FindPrograms,
                   body::ProgramsFound, body::JournalQuery, body::Journal, body::Files, body::FilesReplied,
                   body::AuditRead, body::AuditRecords, body::UrlsSubscribe, body::OpenUrl, body::CanvasRemove,
                   body::CanvasRemoved, body::LoginPath, body::LoginPathIs, body::UsageStatsConfig,
                   body::UsageStatsPull, body::UsageStatsBatch, body::UsageStatsAck, body::UsageStatsClear> {
  using variant::variant;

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

}  // namespace host_wire

// ---- JSON descriptions of the inline payloads -------------------------------------

#define HOST_WIRE_BODY_RECORD(V, ...)                                                  \
  template <>                                                                          \
  struct json::Describe<host_wire::body::V> {                                          \
    using T = host_wire::body::V;                                                      \
    static constexpr auto record = json::record<T>(#V __VA_OPT__(, ) __VA_ARGS__);     \
  }

HOST_WIRE_BODY_RECORD(UnsupportedOperation, json::field("operation", &T::operation));
HOST_WIRE_BODY_RECORD(Ping);
HOST_WIRE_BODY_RECORD(Pong);
HOST_WIRE_BODY_RECORD(Shutdown, json::field("if_idle", &T::if_idle));
HOST_WIRE_BODY_RECORD(ShutdownAccepted);
HOST_WIRE_BODY_RECORD(ShutdownRefused, json::field("running_terminals", &T::running_terminals));
HOST_WIRE_BODY_RECORD(BridgeSynced, json::field("endpoint", &T::endpoint));
HOST_WIRE_BODY_RECORD(AttentionSubscribe);
HOST_WIRE_BODY_RECORD(AttentionSnapshot, json::field("items", &T::items));
HOST_WIRE_BODY_RECORD(IntentsSubscribe);
HOST_WIRE_BODY_RECORD(IntentResult, json::field("id", &T::id), json::field("outcome", &T::outcome));
HOST_WIRE_BODY_RECORD(NotesSubscribe);
HOST_WIRE_BODY_RECORD(NoteChanged, json::field("workspace", &T::workspace), json::field("canvas", &T::canvas),
                      json::field("node", &T::node));
HOST_WIRE_BODY_RECORD(PortalInput, json::field("portal", &T::portal), json::field("url", &T::url),
                      json::field("op", &T::op));
HOST_WIRE_BODY_RECORD(PortalAdopt, json::field("portal", &T::portal), json::field("target", &T::target));
HOST_WIRE_BODY_RECORD(BridgeQueued, json::field("tasks", &T::tasks));
HOST_WIRE_BODY_RECORD(BridgeOutboxItems, json::field("items", &T::items));
HOST_WIRE_BODY_RECORD(BridgeForward, json::field("layer", &T::layer), json::field("from_host", &T::from_host),
                      json::field("item", &T::item));
HOST_WIRE_BODY_RECORD(RelayPlan, json::field("layer", &T::layer), json::field("plan", &T::plan));
HOST_WIRE_BODY_RECORD(RelayPlanStored, json::field("last_revision", &T::last_revision));
HOST_WIRE_BODY_RECORD(ForwardAck, json::field("layer", &T::layer), json::field("id", &T::id));
HOST_WIRE_BODY_RECORD(ForwardReject, json::field("layer", &T::layer), json::field("id", &T::id),
                      json::field("reason", &T::reason));
HOST_WIRE_BODY_RECORD(AccessChanged, json::field("access", &T::access));
HOST_WIRE_BODY_RECORD(FindPrograms, json::field("programs", &T::programs));
HOST_WIRE_BODY_RECORD(ProgramsFound, json::field("found", &T::found));
HOST_WIRE_BODY_RECORD(JournalQuery, json::field("since_ms", &T::since_ms));
HOST_WIRE_BODY_RECORD(Journal, json::field("entries", &T::entries));
HOST_WIRE_BODY_RECORD(AuditRead, json::field("after", &T::after), json::field("max", &T::max));
HOST_WIRE_BODY_RECORD(AuditRecords, json::field("lines", &T::lines), json::field("last", &T::last));
HOST_WIRE_BODY_RECORD(UrlsSubscribe);
HOST_WIRE_BODY_RECORD(OpenUrl, json::field("url", &T::url));
HOST_WIRE_BODY_RECORD(CanvasRemove, json::field("workspace", &T::workspace), json::field("canvas", &T::canvas),
                      json::field("document", &T::document));
HOST_WIRE_BODY_RECORD(CanvasRemoved, json::field("terminals", &T::terminals));
HOST_WIRE_BODY_RECORD(LoginPath);
HOST_WIRE_BODY_RECORD(LoginPathIs, json::field("path", &T::path));
HOST_WIRE_BODY_RECORD(UsageStatsClear, json::field("consumer_id", &T::consumer_id));

#undef HOST_WIRE_BODY_RECORD

template <>
struct host_wire::UnionOf<host_wire::FrameBody> {
  static constexpr auto desc = tagged::adjacent<FrameBody>(
      "FrameBody", "kind", "payload", tagged::kArrayForm,
      tagged::newtype<body::HandshakeRequest>("handshake_request", "HandshakeRequest"),
      tagged::newtype<body::Handshake>("handshake", "Handshake"),
      tagged::newtype<body::Attach>("attach", "Attach"),
      tagged::newtype<body::AttachmentAdmission>("attachment_admission", "AttachmentAdmission"),
      tagged::newtype<body::TerminalOperation>("terminal_operation", "TerminalOperation"),
      tagged::newtype<body::TerminalOperationResult>("terminal_operation_result", "TerminalOperationResult"),
      tagged::newtype<body::TerminalRecords>("terminal_records", "TerminalRecords"),
      tagged::fields<body::UnsupportedOperation>("unsupported_operation", "UnsupportedOperation"),
      tagged::newtype<body::Response>("response", "Response"), tagged::unit<body::Ping>("ping", "Ping"),
      tagged::unit<body::Pong>("pong", "Pong"), tagged::fields<body::Shutdown>("shutdown", "Shutdown"),
      tagged::unit<body::ShutdownAccepted>("shutdown_accepted", "ShutdownAccepted"),
      tagged::fields<body::ShutdownRefused>("shutdown_refused", "ShutdownRefused"),
      tagged::newtype<body::BridgeSync>("bridge_sync", "BridgeSync"),
      tagged::fields<body::BridgeSynced>("bridge_synced", "BridgeSynced"),
      tagged::unit<body::AttentionSubscribe>("attention_subscribe", "AttentionSubscribe"),
      tagged::fields<body::AttentionSnapshot>("attention_snapshot", "AttentionSnapshot"),
      tagged::newtype<body::Attention>("attention", "Attention"),
      tagged::unit<body::IntentsSubscribe>("intents_subscribe", "IntentsSubscribe"),
      tagged::newtype<body::CanvasIntent>("canvas_intent", "CanvasIntent"),
      tagged::fields<body::IntentResult>("intent_result", "IntentResult"),
      tagged::unit<body::NotesSubscribe>("notes_subscribe", "NotesSubscribe"),
      tagged::fields<body::NoteChanged>("note_changed", "NoteChanged"),
      tagged::newtype<body::PortalFrame>("portal_frame", "PortalFrame"),
      tagged::newtype<body::PortalFrameData>("portal_frame_data", "PortalFrameData"),
      tagged::fields<body::PortalInput>("portal_input", "PortalInput"),
      tagged::newtype<body::PortalReplied>("portal_replied", "PortalReplied"),
      tagged::newtype<body::PortalClose>("portal_close", "PortalClose"),
      tagged::fields<body::PortalAdopt>("portal_adopt", "PortalAdopt"),
      tagged::newtype<body::BridgeQueue>("bridge_queue", "BridgeQueue"),
      tagged::fields<body::BridgeQueued>("bridge_queued", "BridgeQueued"),
      tagged::newtype<body::BridgeOutbox>("bridge_outbox", "BridgeOutbox"),
      tagged::fields<body::BridgeOutboxItems>("bridge_outbox_items", "BridgeOutboxItems"),
      tagged::fields<body::BridgeForward>("bridge_forward", "BridgeForward"),
      tagged::newtype<body::BridgeForwarded>("bridge_forwarded", "BridgeForwarded"),
      tagged::fields<body::RelayPlan>("relay_plan", "RelayPlan"),
      tagged::fields<body::RelayPlanStored>("relay_plan_stored", "RelayPlanStored"),
      tagged::newtype<body::RelayClaim>("relay_claim", "RelayClaim"),
      tagged::newtype<body::RelayClaimed>("relay_claimed", "RelayClaimed"),
      tagged::newtype<body::AskpassOffer>("askpass_offer", "AskpassOffer"),
      tagged::fields<body::ForwardAck>("forward_ack", "ForwardAck"),
      tagged::fields<body::ForwardReject>("forward_reject", "ForwardReject"),
      tagged::newtype<body::WorkspaceLoad>("workspace_load", "WorkspaceLoad"),
      tagged::newtype<body::WorkspaceLoaded>("workspace_loaded", "WorkspaceLoaded"),
      tagged::newtype<body::WorkspaceSave>("workspace_save", "WorkspaceSave"),
      tagged::newtype<body::WorkspaceSaved>("workspace_saved", "WorkspaceSaved"),
      tagged::newtype<body::DirectoryList>("directory_list", "DirectoryList"),
      tagged::newtype<body::DirectoryListed>("directory_listed", "DirectoryListed"),
      tagged::fields<body::AccessChanged>("access_changed", "AccessChanged"),
      tagged::fields<body::FindPrograms>("find_programs", "FindPrograms"),
      tagged::fields<body::ProgramsFound>("programs_found", "ProgramsFound"),
      tagged::fields<body::JournalQuery>("journal_query", "JournalQuery"),
      tagged::fields<body::Journal>("journal", "Journal"), tagged::newtype<body::Files>("files", "Files"),
      tagged::newtype<body::FilesReplied>("files_replied", "FilesReplied"),
      tagged::fields<body::AuditRead>("audit_read", "AuditRead"),
      tagged::fields<body::AuditRecords>("audit_records", "AuditRecords"),
      tagged::unit<body::UrlsSubscribe>("urls_subscribe", "UrlsSubscribe"),
      tagged::fields<body::OpenUrl>("open_url", "OpenUrl"),
      tagged::fields<body::CanvasRemove>("canvas_remove", "CanvasRemove"),
      tagged::fields<body::CanvasRemoved>("canvas_removed", "CanvasRemoved"),
      tagged::fields<body::LoginPath>("login_path", "LoginPath"),
      tagged::fields<body::LoginPathIs>("login_path_is", "LoginPathIs"),
      tagged::newtype<body::UsageStatsConfig>("usage_stats_config", "UsageStatsConfig"),
      tagged::newtype<body::UsageStatsPull>("usage_stats_pull", "UsageStatsPull"),
      tagged::newtype<body::UsageStatsBatch>("usage_stats_batch", "UsageStatsBatch"),
      tagged::newtype<body::UsageStatsAck>("usage_stats_ack", "UsageStatsAck"),
      tagged::fields<body::UsageStatsClear>("usage_stats_clear", "UsageStatsClear"));
};

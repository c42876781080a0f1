// The JSON codec of the frame body's 80 kinds and of the frame around it:
// by far the largest codec of the host wire, so it is instantiated here and
// nowhere else. Everything else reads and writes bodies and frames through
// the functions below, whose declarations need no description.
#include <array>
#include <cstddef>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "host_wire/body.h"
#include "host_wire/frame.h"
#include "platform/json/json.h"

template <>
struct json::Describe<host_wire::FrameBody> {
  static constexpr auto tagged =
      json::adjacently_tagged<host_wire::FrameBody>(
          "FrameBody", "kind", "payload",
          json::alt<host_wire::body::HandshakeRequest>("handshake_request").as("HandshakeRequest"),
          json::alt<host_wire::body::Handshake>("handshake").as("Handshake"),
          json::alt<host_wire::body::Attach>("attach").as("Attach"),
          json::alt<host_wire::body::AttachmentAdmission>("attachment_admission").as("AttachmentAdmission"),
          json::alt<host_wire::body::TerminalOperation>("terminal_operation").as("TerminalOperation"),
          json::alt<host_wire::body::TerminalOperationResult>("terminal_operation_result")
              .as("TerminalOperationResult"),
          json::alt<host_wire::body::TerminalRecords>("terminal_records").as("TerminalRecords"),
          json::alt<host_wire::body::UnsupportedOperation>("unsupported_operation").as("UnsupportedOperation"),
          json::alt<host_wire::body::Response>("response").as("Response"),
          json::alt<host_wire::body::Ping>("ping").as("Ping"), json::alt<host_wire::body::Pong>("pong").as("Pong"),
          json::alt<host_wire::body::Shutdown>("shutdown").as("Shutdown"),
          json::alt<host_wire::body::ShutdownAccepted>("shutdown_accepted").as("ShutdownAccepted"),
          json::alt<host_wire::body::ShutdownRefused>("shutdown_refused").as("ShutdownRefused"),
          json::alt<host_wire::body::BridgeSync>("bridge_sync").as("BridgeSync"),
          json::alt<host_wire::body::BridgeSynced>("bridge_synced").as("BridgeSynced"),
          json::alt<host_wire::body::AttentionSubscribe>("attention_subscribe").as("AttentionSubscribe"),
          json::alt<host_wire::body::AttentionSnapshot>("attention_snapshot").as("AttentionSnapshot"),
          json::alt<host_wire::body::Attention>("attention").as("Attention"),
          json::alt<host_wire::body::IntentsSubscribe>("intents_subscribe").as("IntentsSubscribe"),
          json::alt<host_wire::body::CanvasIntent>("canvas_intent").as("CanvasIntent"),
          json::alt<host_wire::body::IntentResult>("intent_result").as("IntentResult"),
          json::alt<host_wire::body::NotesSubscribe>("notes_subscribe").as("NotesSubscribe"),
          json::alt<host_wire::body::NoteChanged>("note_changed").as("NoteChanged"),
          json::alt<host_wire::body::PortalFrame>("portal_frame").as("PortalFrame"),
          json::alt<host_wire::body::PortalFrameData>("portal_frame_data").as("PortalFrameData"),
          json::alt<host_wire::body::PortalInput>("portal_input").as("PortalInput"),
          json::alt<host_wire::body::PortalReplied>("portal_replied").as("PortalReplied"),
          json::alt<host_wire::body::PortalClose>("portal_close").as("PortalClose"),
          json::alt<host_wire::body::PortalAdopt>("portal_adopt").as("PortalAdopt"),
          json::alt<host_wire::body::BridgeQueue>("bridge_queue").as("BridgeQueue"),
          json::alt<host_wire::body::BridgeQueued>("bridge_queued").as("BridgeQueued"),
          json::alt<host_wire::body::BridgeOutbox>("bridge_outbox").as("BridgeOutbox"),
          json::alt<host_wire::body::BridgeOutboxItems>("bridge_outbox_items").as("BridgeOutboxItems"),
          json::alt<host_wire::body::BridgeForward>("bridge_forward").as("BridgeForward"),
          json::alt<host_wire::body::BridgeForwarded>("bridge_forwarded").as("BridgeForwarded"),
          json::alt<host_wire::body::RelayPlan>("relay_plan").as("RelayPlan"),
          json::alt<host_wire::body::RelayPlanStored>("relay_plan_stored").as("RelayPlanStored"),
          json::alt<host_wire::body::RelayClaim>("relay_claim").as("RelayClaim"),
          json::alt<host_wire::body::RelayClaimed>("relay_claimed").as("RelayClaimed"),
          json::alt<host_wire::body::AskpassOffer>("askpass_offer").as("AskpassOffer"),
          json::alt<host_wire::body::ForwardAck>("forward_ack").as("ForwardAck"),
          json::alt<host_wire::body::ForwardReject>("forward_reject").as("ForwardReject"),
          json::alt<host_wire::body::WorkspaceLoad>("workspace_load").as("WorkspaceLoad"),
          json::alt<host_wire::body::WorkspaceLoaded>("workspace_loaded").as("WorkspaceLoaded"),
          json::alt<host_wire::body::WorkspaceSave>("workspace_save").as("WorkspaceSave"),
          json::alt<host_wire::body::WorkspaceSaved>("workspace_saved").as("WorkspaceSaved"),
          json::alt<host_wire::body::DirectoryList>("directory_list").as("DirectoryList"),
          json::alt<host_wire::body::DirectoryListed>("directory_listed").as("DirectoryListed"),
          json::alt<host_wire::body::AccessChanged>("access_changed").as("AccessChanged"),
          json::alt<host_wire::body::FindPrograms>("find_programs").as("FindPrograms"),
          json::alt<host_wire::body::ProgramsFound>("programs_found").as("ProgramsFound"),
          json::alt<host_wire::body::JournalQuery>("journal_query").as("JournalQuery"),
          json::alt<host_wire::body::Journal>("journal").as("Journal"),
          json::alt<host_wire::body::Files>("files").as("Files"),
          json::alt<host_wire::body::FilesReplied>("files_replied").as("FilesReplied"),
          json::alt<host_wire::body::AuditRead>("audit_read").as("AuditRead"),
          json::alt<host_wire::body::AuditRecords>("audit_records").as("AuditRecords"),
          json::alt<host_wire::body::UrlsSubscribe>("urls_subscribe").as("UrlsSubscribe"),
          json::alt<host_wire::body::OpenUrl>("open_url").as("OpenUrl"),
          json::alt<host_wire::body::CanvasRemove>("canvas_remove").as("CanvasRemove"),
          json::alt<host_wire::body::CanvasRemoved>("canvas_removed").as("CanvasRemoved"),
          json::alt<host_wire::body::LoginPath>("login_path").as("LoginPath").carrying_object(),
          json::alt<host_wire::body::LoginPathIs>("login_path_is").as("LoginPathIs"),
          json::alt<host_wire::body::UsageStatsConfig>("usage_stats_config").as("UsageStatsConfig"),
          json::alt<host_wire::body::UsageStatsPull>("usage_stats_pull").as("UsageStatsPull"),
          json::alt<host_wire::body::UsageStatsBatch>("usage_stats_batch").as("UsageStatsBatch"),
          json::alt<host_wire::body::UsageStatsAck>("usage_stats_ack").as("UsageStatsAck"),
          json::alt<host_wire::body::UsageStatsClear>("usage_stats_clear").as("UsageStatsClear"),
          json::alt<host_wire::body::OutboxSubscribe>("outbox_subscribe").as("OutboxSubscribe"),
          json::alt<host_wire::body::OutboxChanged>("outbox_changed").as("OutboxChanged"),
          json::alt<host_wire::body::DriverState>("driver_state").as("DriverState"),
          json::alt<host_wire::body::CheckoutWatch>("checkout_watch").as("CheckoutWatch"),
          json::alt<host_wire::body::CheckoutMoved>("checkout_moved").as("CheckoutMoved"),
          json::alt<host_wire::body::MachineNote>("machine_note").as("MachineNote"),
          json::alt<host_wire::body::RelayAttend>("relay_attend").as("RelayAttend"),
          json::alt<host_wire::body::StampAsk>("stamp_ask").as("StampAsk"),
          json::alt<host_wire::body::StampGiven>("stamp_given").as("StampGiven"),
          json::alt<host_wire::body::MachineReach>("machine_reach").as("MachineReach"),
          json::alt<host_wire::body::MachineTurn>("machine_turn").as("MachineTurn"))
          .with_array_form();
};

template <>
struct json::Describe<host_wire::HostFrame> {
  using T = host_wire::HostFrame;
  static constexpr auto record =
      json::record<T>("HostFrame", json::field("protocol_version", &T::protocol_version),
                      json::field("session_epoch", &T::session_epoch), json::field("request_id", &T::request_id),
                      json::field("stream", &T::stream), json::field("body", &T::body));
};

namespace host_wire {
namespace {

// Nothing a body holds can fail to be written: its only floats (portal
// points) are written as null when they are not finite.
static_assert(!json::Codec<FrameBody>::may_fail);
static_assert(!json::Codec<HostFrame>::may_fail);

constexpr const auto& kAlternatives = json::Describe<FrameBody>::tagged.alts;

// The description lists the kinds in catalogue order, which is the order of
// the variant's alternatives: a body's index() is its kind.
template <size_t... I>
constexpr bool in_catalogue_order(std::index_sequence<I...>) {
  return (std::is_same_v<typename std::decay_t<decltype(json::get<I>(kAlternatives))>::Type,
                         std::variant_alternative_t<I, FrameBody::variant>> &&
          ...);
}
static_assert(in_catalogue_order(std::make_index_sequence<kKindCount>{}));

template <size_t... I>
constexpr std::array<std::string_view, kKindCount> wire_names(std::index_sequence<I...>) {
  return {json::get<I>(kAlternatives).name...};
}
template <size_t... I>
constexpr std::array<std::string_view, kKindCount> variant_names(std::index_sequence<I...>) {
  return {json::get<I>(kAlternatives).variant...};
}

constexpr auto kNames = wire_names(std::make_index_sequence<kKindCount>{});
constexpr auto kVariantNames = variant_names(std::make_index_sequence<kKindCount>{});

}  // namespace

std::string_view kind_name(Kind kind) { return kNames[static_cast<size_t>(kind)]; }

std::optional<Kind> kind_from_name(std::string_view name) {
  for (size_t k = 0; k < kNames.size(); ++k) {
    if (kNames[k] == name) return static_cast<Kind>(k);
  }
  return std::nullopt;
}

std::string_view variant_name(const FrameBody& body) { return kVariantNames[body.index()]; }

std::expected<FrameBody, json::Error> read_body(std::string_view text) { return json::read<FrameBody>(text); }

std::string write_body(const FrameBody& body) { return json::write(body); }

std::expected<HostFrame, json::Error> read_frame_json(std::string_view text) { return json::read<HostFrame>(text); }

void append_frame_json(std::string& out, const HostFrame& frame) {
  json::Writer w(out);
  json::write_to(w, frame);
}

}  // namespace host_wire

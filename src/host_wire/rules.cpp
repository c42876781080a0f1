#include "host_wire/rules.h"

#include <iterator>

namespace host_wire::rules {
namespace {

constexpr unsigned kRelayParty = kDesktop | kRelayingHost;

// A kind's rules: its shape and senders, then only the rules that hold for
// it (pushed, served, refused read-only, relayed, a capability word).
struct Row {
  Shape shape;
  unsigned senders;
  bool push = false;
  bool served = false;
  bool refused_read_only = false;
  bool relay = false;
  std::string_view capability;
};

constexpr Shape U = Shape::Unit;
constexpr Shape N = Shape::Newtype;
constexpr Shape S = Shape::Struct;

// One row per kind, in catalogue order.
constexpr Row kRows[] = {
    /* handshake_request */ {.shape = N, .senders = kClient},
    /* handshake */ {.shape = N, .senders = kHost},
    /* attach */ {.shape = N, .senders = kClient},
    /* attachment_admission */ {.shape = N, .senders = kHost},
    /* terminal_operation */ {.shape = N, .senders = kDesktop, .served = true},
    /* terminal_operation_result */ {.shape = N, .senders = kHost},
    /* terminal_records */ {.shape = N, .senders = kHost, .push = true},
    /* unsupported_operation */ {.shape = S, .senders = kHost},
    /* response */ {.shape = N, .senders = kHost},
    /* ping */ {.shape = U, .senders = kClient, .served = true, .relay = true},
    /* pong */ {.shape = U, .senders = kHost},
    /* shutdown */ {.shape = S, .senders = kDesktop, .served = true, .refused_read_only = true},
    /* shutdown_accepted */ {.shape = U, .senders = kHost},
    /* shutdown_refused */ {.shape = S, .senders = kHost},
    /* bridge_sync */
    {.shape = N,
     .senders = kRelayParty,
     .served = true,
     .refused_read_only = true,
     .relay = true,
     .capability = "bridge"},
    /* bridge_synced */ {.shape = S, .senders = kHost},
    /* attention_subscribe */ {.shape = U, .senders = kDesktop, .served = true, .capability = "attention"},
    /* attention_snapshot */ {.shape = S, .senders = kHost},
    /* attention */ {.shape = N, .senders = kHost, .push = true},
    /* intents_subscribe */ {.shape = U, .senders = kDesktop, .served = true, .capability = "canvas_intents"},
    /* canvas_intent */ {.shape = N, .senders = kHost, .push = true},
    /* intent_result */ {.shape = S, .senders = kDesktop, .served = true, .refused_read_only = true},
    /* notes_subscribe */ {.shape = U, .senders = kDesktop, .served = true, .capability = "notes"},
    /* note_changed */ {.shape = S, .senders = kHost, .push = true},
    /* portal_frame */ {.shape = N, .senders = kDesktop, .served = true, .capability = "portals"},
    /* portal_frame_data */ {.shape = N, .senders = kHost},
    /* portal_input */
    {.shape = S, .senders = kDesktop, .served = true, .refused_read_only = true, .capability = "portals"},
    /* portal_replied */ {.shape = N, .senders = kHost},
    /* portal_close */
    {.shape = N, .senders = kDesktop, .served = true, .refused_read_only = true, .capability = "portals"},
    /* portal_adopt */
    {.shape = S, .senders = kDesktop, .served = true, .refused_read_only = true, .capability = "portal_popups"},
    /* bridge_queue */ {.shape = N, .senders = kDesktop, .served = true, .capability = "task_queue"},
    /* bridge_queued */ {.shape = S, .senders = kHost},
    /* bridge_outbox */
    {.shape = N,
     .senders = kRelayParty,
     .served = true,
     .refused_read_only = true,
     .relay = true,
     .capability = "bridge_federation"},
    /* bridge_outbox_items */ {.shape = S, .senders = kHost},
    /* bridge_forward */
    {.shape = S,
     .senders = kRelayParty,
     .served = true,
     .refused_read_only = true,
     .relay = true,
     .capability = "bridge_federation"},
    /* bridge_forwarded */ {.shape = N, .senders = kHost},
    /* relay_plan */
    {.shape = S,
     .senders = kDesktop,
     .served = true,
     .refused_read_only = true,
     .capability = "bridge_federation_service"},
    /* relay_plan_stored */ {.shape = S, .senders = kHost},
    /* relay_claim */ {.shape = N, .senders = kDesktop, .served = true, .capability = "bridge_federation_service"},
    /* relay_claimed */ {.shape = N, .senders = kHost},
    /* askpass_offer */
    {.shape = N,
     .senders = kDesktop,
     .served = true,
     .refused_read_only = true,
     .capability = "bridge_federation_service"},
    /* forward_ack */
    {.shape = S,
     .senders = kRelayParty,
     .served = true,
     .refused_read_only = true,
     .relay = true,
     .capability = "bridge_federation"},
    /* forward_reject */
    {.shape = S,
     .senders = kRelayParty,
     .served = true,
     .refused_read_only = true,
     .relay = true,
     .capability = "bridge_federation"},
    /* workspace_load */ {.shape = N, .senders = kDesktop, .served = true, .capability = "workspace"},
    /* workspace_loaded */ {.shape = N, .senders = kHost},
    /* workspace_save */
    {.shape = N, .senders = kDesktop, .served = true, .refused_read_only = true, .capability = "workspace"},
    /* workspace_saved */ {.shape = N, .senders = kHost},
    /* directory_list */ {.shape = N, .senders = kDesktop, .served = true, .capability = "bind_directory"},
    /* directory_listed */ {.shape = N, .senders = kHost},
    /* access_changed */ {.shape = S, .senders = kHost, .push = true},
    /* find_programs */ {.shape = S, .senders = kDesktop, .served = true, .capability = "agent_programs"},
    /* programs_found */ {.shape = S, .senders = kHost},
    /* journal_query */ {.shape = S, .senders = kDesktop, .served = true, .capability = "journal"},
    /* journal */ {.shape = S, .senders = kHost},
    /* files */ {.shape = N, .senders = kDesktop, .served = true, .capability = "project_files"},
    /* files_replied */ {.shape = N, .senders = kHost},
    /* audit_read */ {.shape = S, .senders = kDesktop, .served = true, .capability = "audit_log"},
    /* audit_records */ {.shape = S, .senders = kHost},
    /* urls_subscribe */ {.shape = U, .senders = kDesktop, .served = true, .capability = "open_urls"},
    /* open_url */ {.shape = S, .senders = kHost, .push = true},
    /* canvas_remove */
    {.shape = S, .senders = kDesktop, .served = true, .refused_read_only = true, .capability = "canvas_remove"},
    /* canvas_removed */ {.shape = S, .senders = kHost},
    /* login_path */ {.shape = S, .senders = kDesktop, .served = true, .capability = "login_path"},
    /* login_path_is */ {.shape = S, .senders = kHost},
    /* usage_stats_config */ {.shape = N, .senders = kDesktop, .served = true, .capability = "usage_stats"},
    /* usage_stats_pull */ {.shape = N, .senders = kDesktop, .served = true, .capability = "usage_stats"},
    /* usage_stats_batch */ {.shape = N, .senders = kHost},
    /* usage_stats_ack */ {.shape = N, .senders = kDesktop, .served = true, .capability = "usage_stats"},
    /* usage_stats_clear */ {.shape = S, .senders = kDesktop, .served = true, .capability = "usage_stats"},
};
static_assert(std::size(kRows) == kKindCount, "one row per kind");

std::vector<KindInfo> build() {
  std::vector<KindInfo> out;
  out.reserve(kKindCount);
  for (size_t k = 0; k < kKindCount; ++k) {
    const Row& r = kRows[k];
    const Kind kind = static_cast<Kind>(k);
    out.push_back(
        {kind, kind_name(kind), r.shape, r.senders, r.push, r.served, r.refused_read_only, r.relay, r.capability});
  }
  return out;
}

}  // namespace

const std::vector<KindInfo>& catalogue() {
  static const std::vector<KindInfo> table = build();
  return table;
}

const KindInfo& info(Kind kind) { return catalogue()[static_cast<size_t>(kind)]; }

bool refused_read_only(const FrameBody& body) {
  if (info(body.kind()).refused_read_only) return true;
  if (const auto* op = std::get_if<body::TerminalOperation>(&body)) return op->payload.changes_host();
  if (const auto* files = std::get_if<body::Files>(&body)) return files->payload.changes_host();
  return false;
}

std::optional<FrameBody> refusal(const ConnectionState& state, const FrameBody& body) {
  const Kind kind = body.kind();
  if (state.stage != Stage::Attached) {
    const bool opening = kind == Kind::Ping || (state.stage == Stage::New && kind == Kind::HandshakeRequest) ||
                         (state.stage == Stage::Handshaken && kind == Kind::Attach);
    if (opening) return std::nullopt;
    return error_response(ErrorCode::AuthenticationFailed, std::string(kNotAttached));
  }
  if (state.relaying) {
    if (!info(kind).relay) return error_response(ErrorCode::CapabilityUnavailable, std::string(kRelayOnly));
    if (!state.may_relay) return error_response(ErrorCode::CapabilityUnavailable, std::string(kReadOnly));
    return std::nullopt;
  }
  if (!state.writable && refused_read_only(body)) {
    return error_response(ErrorCode::CapabilityUnavailable, std::string(kReadOnly));
  }
  if (!info(kind).served) return FrameBody(body::UnsupportedOperation{std::string(body.kind_name())});
  return std::nullopt;
}

std::vector<std::string_view> required_capabilities(const FrameBody& body) {
  std::vector<std::string_view> out;
  const std::string_view word = info(body.kind()).capability;
  if (!word.empty()) out.push_back(word);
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

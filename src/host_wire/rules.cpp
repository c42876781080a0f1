#include "host_wire/rules.h"

namespace host_wire::rules {
namespace {

constexpr unsigned kRelayParty = kDesktop | kRelayingHost;

struct Row {
  Shape shape;
  unsigned senders;
  bool push;
  bool served;
  bool refused_read_only;
  bool relay;
  std::string_view capability;
};

constexpr Shape U = Shape::Unit;
constexpr Shape N = Shape::Newtype;
constexpr Shape S = Shape::Struct;

// One row per kind, in catalogue order.
constexpr Row kRows[kKindCount] = {
    /* handshake_request */ {N, kClient, false, false, false, false, ""},
    /* handshake */ {N, kHost, false, false, false, false, ""},
    /* attach */ {N, kClient, false, false, false, false, ""},
    /* attachment_admission */ {N, kHost, false, false, false, false, ""},
    /* terminal_operation */ {N, kDesktop, false, true, false, false, ""},
    /* terminal_operation_result */ {N, kHost, false, false, false, false, ""},
    /* terminal_records */ {N, kHost, true, false, false, false, ""},
    /* unsupported_operation */ {S, kHost, false, false, false, false, ""},
    /* response */ {N, kHost, false, false, false, false, ""},
    /* ping */ {U, kClient, false, true, false, true, ""},
    /* pong */ {U, kHost, false, false, false, false, ""},
    /* shutdown */ {S, kDesktop, false, true, true, false, ""},
    /* shutdown_accepted */ {U, kHost, false, false, false, false, ""},
    /* shutdown_refused */ {S, kHost, false, false, false, false, ""},
    /* bridge_sync */ {N, kRelayParty, false, true, true, true, "bridge"},
    /* bridge_synced */ {S, kHost, false, false, false, false, ""},
    /* attention_subscribe */ {U, kDesktop, false, true, false, false, "attention"},
    /* attention_snapshot */ {S, kHost, false, false, false, false, ""},
    /* attention */ {N, kHost, true, false, false, false, ""},
    /* intents_subscribe */ {U, kDesktop, false, true, false, false, "canvas_intents"},
    /* canvas_intent */ {N, kHost, true, false, false, false, ""},
    /* intent_result */ {S, kDesktop, false, true, true, false, ""},
    /* notes_subscribe */ {U, kDesktop, false, true, false, false, "notes"},
    /* note_changed */ {S, kHost, true, false, false, false, ""},
    /* portal_frame */ {N, kDesktop, false, true, false, false, "portals"},
    /* portal_frame_data */ {N, kHost, false, false, false, false, ""},
    /* portal_input */ {S, kDesktop, false, true, true, false, "portals"},
    /* portal_replied */ {N, kHost, false, false, false, false, ""},
    /* portal_close */ {N, kDesktop, false, true, true, false, "portals"},
    /* portal_adopt */ {S, kDesktop, false, true, true, false, "portal_popups"},
    /* bridge_queue */ {N, kDesktop, false, true, false, false, "task_queue"},
    /* bridge_queued */ {S, kHost, false, false, false, false, ""},
    /* bridge_outbox */ {N, kRelayParty, false, true, true, true, "bridge_federation"},
    /* bridge_outbox_items */ {S, kHost, false, false, false, false, ""},
    /* bridge_forward */ {S, kRelayParty, false, true, true, true, "bridge_federation"},
    /* bridge_forwarded */ {N, kHost, false, false, false, false, ""},
    /* relay_plan */ {S, kDesktop, false, true, true, false, "bridge_federation_service"},
    /* relay_plan_stored */ {S, kHost, false, false, false, false, ""},
    /* relay_claim */ {N, kDesktop, false, true, false, false, "bridge_federation_service"},
    /* relay_claimed */ {N, kHost, false, false, false, false, ""},
    /* askpass_offer */ {N, kDesktop, false, true, true, false, "bridge_federation_service"},
    /* forward_ack */ {S, kRelayParty, false, true, true, true, "bridge_federation"},
    /* forward_reject */ {S, kRelayParty, false, true, true, true, "bridge_federation"},
    /* workspace_load */ {N, kDesktop, false, true, false, false, "workspace"},
    /* workspace_loaded */ {N, kHost, false, false, false, false, ""},
    /* workspace_save */ {N, kDesktop, false, true, true, false, "workspace"},
    /* workspace_saved */ {N, kHost, false, false, false, false, ""},
    /* directory_list */ {N, kDesktop, false, true, false, false, "bind_directory"},
    /* directory_listed */ {N, kHost, false, false, false, false, ""},
    /* access_changed */ {S, kHost, true, false, false, false, ""},
    /* find_programs */ {S, kDesktop, false, true, false, false, "agent_programs"},
    /* programs_found */ {S, kHost, false, false, false, false, ""},
    /* journal_query */ {S, kDesktop, false, true, false, false, "journal"},
    /* journal */ {S, kHost, false, false, false, false, ""},
    /* files */ {N, kDesktop, false, true, false, false, "project_files"},
    /* files_replied */ {N, kHost, false, false, false, false, ""},
    /* audit_read */ {S, kDesktop, false, true, false, false, "audit_log"},
    /* audit_records */ {S, kHost, false, false, false, false, ""},
    /* urls_subscribe */ {U, kDesktop, false, true, false, false, "open_urls"},
    /* open_url */ {S, kHost, true, false, false, false, ""},
    /* canvas_remove */ {S, kDesktop, false, true, true, false, "canvas_remove"},
    /* canvas_removed */ {S, kHost, false, false, false, false, ""},
    /* login_path */ {S, kDesktop, false, true, false, false, "login_path"},
    /* login_path_is */ {S, kHost, false, false, false, false, ""},
    /* usage_stats_config */ {N, kDesktop, false, true, false, false, "usage_stats"},
    /* usage_stats_pull */ {N, kDesktop, false, true, false, false, "usage_stats"},
    /* usage_stats_batch */ {N, kHost, false, false, false, false, ""},
    /* usage_stats_ack */ {N, kDesktop, false, true, false, false, "usage_stats"},
    /* usage_stats_clear */ {S, kDesktop, false, true, false, false, "usage_stats"},
};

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

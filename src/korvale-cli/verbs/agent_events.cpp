// Hook events of the agent programs, passed to the bridge byte for byte.
#include "korvale-cli/verbs/verbs.h"
#include "platform/errors/try.h"
#include "platform/json/document.h"

namespace korvale_cli::verbs {
namespace {

using bridge_wire::WireCommand;
using bridge_wire::WireResponse;

}  // namespace

// The hook's event name: the object's non-empty string "hook_event_name".
std::optional<std::string> hook_event_name(std::string_view payload) {
  auto doc = ::json::Document::parse(payload);
  if (!doc) return std::nullopt;
  const ::json::Node& root = doc->node(doc->root());
  if (root.kind != ::json::Kind::Object) return std::nullopt;
  ::json::NodeId key = doc->first_child(doc->root());
  std::optional<::json::NodeId> found;  // a repeated member: the last one counts
  for (uint32_t k = 0; k < root.count; ++k) {
    const ::json::NodeId value = doc->node(key).next;
    if (doc->string(key) == "hook_event_name") found = value;
    key = doc->node(value).next;
  }
  if (!found || doc->node(*found).kind != ::json::Kind::String) return std::nullopt;
  std::string name = doc->string(*found);
  if (name.empty()) return std::nullopt;
  return name;
}

Outcome agent_event_call(Session& session, std::string kind, std::string payload) {
  auto answer = TRY(session.call(WireCommand::AgentEvent{std::move(kind), std::move(payload)}));
  if (answer.get_if<WireResponse::AgentEventAccepted>() == nullptr) {
    return std::unexpected(session::unexpected(answer));
  }
  return std::string();
}

Outcome agent_event(Session& session, Tool& tool, Words) {
  auto payload = tool.read_stdin();
  if (!payload) return std::unexpected("could not read stdin: " + payload.error());
  auto kind = hook_event_name(*payload);
  if (!kind) {
    return std::unexpected(std::string("agent-event expects a hook payload (JSON with hook_event_name) on stdin"));
  }
  return agent_event_call(session, std::move(*kind), std::move(*payload));
}

Outcome codex_notify(Session& session, Words words) {
  if (words.empty()) return std::unexpected(std::string("codex-notify takes the notify payload last"));
  return agent_event_call(session, "codex-notify", words.back());
}

}  // namespace korvale_cli::verbs

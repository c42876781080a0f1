/*
 * Turns one parsed HTTP request into a call on the bridges, and the outcome into a status and
 * body. Checks run in a fixed order: path, method, credentials, then the event name in the body,
 * so a request with bad credentials gets 401 whatever it carries. Only a request that passes them
 * all reaches the bridges. No state is kept between requests.
 */
#include "korvaled/hook/answer.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "bridge_wire/debug_text.h"
#include "diag/logging.h"
#include "platform/errors/try.h"
#include "platform/text/utf8.h"
#include "store/path_text.h"

namespace korvaled::hook {

namespace {

constexpr std::string_view kTarget = "korvaled::hook_http";
constexpr std::string_view kPath = "/v1/hook";

std::string trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// The event's name: a non-empty string "hook_event_name" of a JSON object.
std::optional<std::string> event_name(const std::string& body) {
  if (!text::is_valid_utf8(body)) return std::nullopt;
  // With exceptions off, a syntax error comes back as a discarded value, so that is tested before
  // any lookup.
  const auto value = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  const auto found = value.find("hook_event_name");
  if (found == value.end() || !found->is_string()) return std::nullopt;
  auto name = found->get<std::string>();
  if (name.empty()) return std::nullopt;
  return name;
}

}  // namespace

std::expected<std::pair<std::string, bridge_wire::WireAuth>, int> credentials(const Request& head) {
  const auto authorization = head.header("authorization");
  if (!authorization || authorization->size() < 7 || !authorization->starts_with("Bearer ")) {
    return std::unexpected(401);
  }
  // "Bearer " is seven characters, matched with its case; the rest, less outer spaces and tabs, is
  // the token.
  std::string token = trimmed(authorization->substr(7));
  if (token.empty()) return std::unexpected(401);
  const auto peer = head.header("x-korvale-peer");
  if (!peer || peer->empty()) return std::unexpected(401);
  const auto bridge = head.header("x-korvale-bridge");
  if (!bridge) return std::unexpected(401);
  // Keeps only what follows the last slash of either kind: "/run/b.sock" gives "b.sock". A value
  // ending in a slash leaves nothing and is refused.
  const size_t cut = bridge->find_last_of("/\\");
  std::string endpoint(cut == std::string_view::npos ? *bridge : bridge->substr(cut + 1));
  if (endpoint.empty()) return std::unexpected(401);
  return std::pair{std::move(endpoint), bridge_wire::WireAuth{std::string(*peer), std::move(token)}};
}

std::expected<std::pair<std::string, bridge_wire::WireRequest>, int> wire_request(const Request& request) {
  auto given = TRY(credentials(request));
  const auto name = event_name(request.body);
  if (!name) return std::unexpected(400);
  bridge_wire::WireRequest wire;
  wire.version = 1;
  wire.request_id = "hook";
  wire.auth = std::move(given.second);
  // The event carries the body as received, not the parsed JSON written out again.
  wire.command = bridge_wire::WireCommand::AgentEvent{*name, request.body};
  return std::pair{std::move(given.first), std::move(wire)};
}

Answer answer(HookTarget& bridges, const Request& request) {
  const std::string_view target(request.target);
  // Without a '?', find returns npos and substr keeps the whole target. "/v1/hook?a=1" passes;
  // "/v1/hook/" does not.
  if (target.substr(0, target.find('?')) != kPath) return {404, ""};
  if (request.method != "POST") return {405, ""};
  auto built = wire_request(request);
  if (!built) return {built.error(), ""};
  const auto& [endpoint, wire] = *built;
  auto response = bridges.serve_hook(endpoint, wire);
  if (!response) return {404, ""};
  // Whatever else the bridge answers becomes a bare 403; its details go only to the debug log.
  if (!response->get_if<bridge_wire::WireResponse::AgentEventAccepted>()) {
    diag::debug(kTarget, "hook refused by the bridge", {{"other", bridge_wire::debug_text(*response)}});
    return {403, ""};
  }
  // Asked only after the bridge accepted the event. A refusal is still sent with status 200, since
  // the denial is carried by the JSON body.
  auto refusal = bridges.hook_refusal(endpoint, wire);
  if (!refusal) return {200, ""};
  diag::info(kTarget, "sub-agent named after a canvas agent refused", {{"peer", wire.auth.peer_id}});
  nlohmann::ordered_json decision;
  decision["hookSpecificOutput"]["hookEventName"] = "PreToolUse";
  decision["hookSpecificOutput"]["permissionDecision"] = "deny";
  decision["hookSpecificOutput"]["permissionDecisionReason"] = *refusal;
  // dump throws on a string that is not valid UTF-8, so the refusal text has to be UTF-8.
  return {200, decision.dump()};
}

std::string_view reason_phrase(int status) {
  // A status without a case here is sent with the phrase "Error".
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 413:
      return "Payload Too Large";
    case 503:
      return "Service Unavailable";
    default:
      return "Error";
  }
}

std::string render(const Answer& answer) {
  std::string out = fmt::format("HTTP/1.1 {} {}\r\n", answer.status, reason_phrase(answer.status));
  if (!answer.body.empty()) out += "Content-Type: application/json\r\n";
  // The length counts bytes and is sent even when it is 0; the empty line ends the headers.
  out += fmt::format("Content-Length: {}\r\nConnection: close\r\n\r\n", answer.body.size());
  out += answer.body;
  return out;
}

}  // namespace korvaled::hook

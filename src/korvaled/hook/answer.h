#pragma once

#include <expected>
#include <optional>
#include <string>
#include <utility>

#include "bridge_wire/envelope.h"
#include "bridge_wire/response.h"
#include "korvaled/hook/request.h"

// What the hook endpoint answers one request: the checks of path, method
// and credentials, the agent_event it hands to the layer's bridge, and the
// deny decision when the event starts a sub-agent named after a canvas
// agent. Only a registered terminal's own token gets an event through.
namespace korvaled::hook {

// The bridges as the endpoint reaches them; the host's bridge set, or a
// test's.
class HookTarget {
 public:
  virtual ~HookTarget() = default;
  // The bridge's answer; nothing when no bridge has that endpoint name.
  virtual std::optional<bridge_wire::WireResponse> serve_hook(const std::string& endpoint,
                                                              const bridge_wire::WireRequest& request) = 0;
  virtual std::optional<std::string> hook_refusal(const std::string& endpoint,
                                                  const bridge_wire::WireRequest& request) = 0;
  // Whether the credentials are those of a terminal of that bridge; asked
  // once a request's head is in, so that a peer without them has less time.
  virtual bool knows_terminal(const std::string& endpoint, const bridge_wire::WireAuth& auth) = 0;
};

struct Answer {
  int status = 200;
  std::string body;  // compact JSON, or empty
  friend bool operator==(const Answer&, const Answer&) = default;
};

// The endpoint name and the terminal's credentials of a request's head, or
// the status (401) that refuses it.
std::expected<std::pair<std::string, bridge_wire::WireAuth>, int> credentials(const Request& head);

// The endpoint name and the bridge request of a post, or the status (400,
// 401) that refuses it.
std::expected<std::pair<std::string, bridge_wire::WireRequest>, int> wire_request(const Request& request);

Answer answer(HookTarget& bridges, const Request& request);

// The answer as sent: status line, headers, body; the connection closes.
std::string render(const Answer& answer);

std::string_view reason_phrase(int status);

}  // namespace korvaled::hook

#pragma once

#include <cstdint>
#include <string>

#include "bridge_wire/command.h"
#include "bridge_wire/limits.h"
#include "bridge_wire/response.h"
#include "platform/json/json.h"

// The two envelopes of one exchange: the tool's request and the host's
// reply. Every field is required; each may also be read from an array of
// its fields in order.
namespace bridge_wire {

// The asking terminal's credentials, from KORVALE_PEER_ID and KORVALE_PEER_TOKEN.
struct WireAuth {
  std::string peer_id;  // "terminal-<node id>"
  std::string token;    // 64 lower-case hexadecimal characters
  friend bool operator==(const WireAuth&, const WireAuth&) = default;
};

struct WireRequest {
  uint32_t version = kProtocolVersion;  // any value reads; the bridge judges it
  std::string request_id;               // returned unchanged in the reply
  WireAuth auth;
  WireCommand command;
  friend bool operator==(const WireRequest&, const WireRequest&) = default;
};

struct WireReply {
  uint32_t version = kProtocolVersion;  // always 1 from the host
  std::string request_id;               // the request's, or "" for a line that did not decode
  WireResponse response;
  friend bool operator==(const WireReply&, const WireReply&) = default;
};

}  // namespace bridge_wire

template <>
struct json::Describe<bridge_wire::WireAuth> {
  using T = bridge_wire::WireAuth;
  static constexpr auto record =
      json::record<T>("WireAuth", json::field("peer_id", &T::peer_id), json::field("token", &T::token))
          .with_array_form();
};

template <>
struct json::Describe<bridge_wire::WireRequest> {
  using T = bridge_wire::WireRequest;
  static constexpr auto record =
      json::record<T>("WireRequest", json::field("version", &T::version), json::field("request_id", &T::request_id),
                      json::field("auth", &T::auth), json::field("command", &T::command))
          .with_array_form();
};

template <>
struct json::Describe<bridge_wire::WireReply> {
  using T = bridge_wire::WireReply;
  static constexpr auto record =
      json::record<T>("WireReply", json::field("version", &T::version), json::field("request_id", &T::request_id),
                      json::field("response", &T::response))
          .with_array_form();
};

#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "bridge_wire/envelope.h"
#include "bridge_wire/response.h"
#include "korvale-cli/environment.h"
#include "korvale-cli/transport/client_error.h"
#include "korvale-cli/transport/clock.h"
#include "korvale-cli/transport/net.h"

// Where the tool finds the bridge of its terminal and how one call reaches
// it. Every call is a fresh connection, one request line and one reply line:
//
//   auto endpoint = Endpoint::with_tcp(socket_value, tcp_value, env);
//   auto response = endpoint.request(auth, "cli-12-1", WireCommand::Tasks{}, clock);
//
// Three ways in: a "tcp://host:port" socket value (a container reaching its
// host's bridge), the bridge's local socket, and, when that cannot be
// reached, the bridge's loopback TCP address, directly or through a
// loopback HTTP proxy. On every TCP way the listener must first prove with
// `identify` that it is a bridge (on the fallback, this terminal's bridge)
// before the peer token is sent.
namespace korvale_cli::client {

struct Endpoint {
  std::string path;                              // the socket value as given
  std::optional<std::string> tcp_target;         // after "tcp://" in the socket value
  std::optional<net::SocketAddress> bridge_tcp;  // the fallback's address
  std::optional<net::SocketAddress> proxy;       // only together with bridge_tcp
  // The machine's default gateways (where a container reaches its host); a
  // tcp:// target must resolve to loopback or to one of them.
  std::vector<net::SocketAddress> gateways;

  // The socket value alone: a tcp:// target or a socket path.
  static Endpoint from_socket_value(std::string socket_value);
  // Never fails: values that cannot be used are left out, and so is a TCP
  // value that is not a loopback address.
  static Endpoint with_tcp(std::string socket_value, std::optional<std::string_view> tcp_value, const Environment& env);

  // The bridge's endpoint name: the last component of `path` ("" when none).
  std::string name() const;

  std::expected<bridge_wire::WireResponse, ClientError> request(const bridge_wire::WireAuth& auth,
                                                                const std::string& request_id,
                                                                const bridge_wire::WireCommand& command,
                                                                Clock& clock) const;
  // The request, then on the same connection the one `then` makes of its
  // answer (none: the call ends there); a busy bridge is asked the first
  // again later. The second answer, or why none came, beside the first.
  struct Followed {
    bridge_wire::WireResponse first;
    std::optional<std::expected<bridge_wire::WireResponse, ClientError>> then;
  };
  using FollowUp = std::function<std::optional<bridge_wire::WireRequest>(const bridge_wire::WireResponse& first)>;
  std::expected<Followed, ClientError> request_then(const bridge_wire::WireAuth& auth, const std::string& request_id,
                                                    const bridge_wire::WireCommand& command, Clock& clock,
                                                    const FollowUp& then) const;
  // One attempt with the given read time-out: connecting (with its own
  // retries), then one exchange.
  std::expected<bridge_wire::WireResponse, ClientError> request_once(const bridge_wire::WireAuth& auth,
                                                                     const std::string& request_id,
                                                                     const bridge_wire::WireCommand& command,
                                                                     std::chrono::microseconds read_timeout,
                                                                     Clock& clock) const;
};

// The read time-out of a command: the bridge's wait for it plus 10 s.
std::chrono::microseconds read_timeout(const bridge_wire::WireCommand& command);

// "tcp://" and a numeric socket address, white space around it allowed.
std::optional<net::SocketAddress> bridge_tcp_addr(std::string_view value);
// The loopback plain-HTTP proxy the environment asks for to reach
// `bridge`, if any.
std::optional<net::SocketAddress> proxy_for(const net::SocketAddress& bridge, const Environment& env);
// Whether a NO_PROXY list keeps the proxy away from `ip`.
bool no_proxy_covers(std::string_view list, const net::SocketAddress& ip);
// A proxy value that names a plain-HTTP proxy on this machine's loopback.
std::optional<net::SocketAddress> loopback_http(std::string_view value);
// The default gateways in a /proc/net/route or /proc/net/ipv6_route text.
std::vector<net::SocketAddress> default_gateways(std::string_view route_v4, std::string_view route_v6);

}  // namespace korvale_cli::client

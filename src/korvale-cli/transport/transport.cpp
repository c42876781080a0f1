// One bridge call: connecting (local socket, tcp:// target or the loopback
// TCP fallback behind its identity check), writing the request line and
// reading the reply line, with the connect and busy retries around them.
#include <errno.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <array>
#include <cstring>

#include <fmt/format.h>

#include "bridge_wire/busy_retry.h"
#include "bridge_wire/command_rules.h"
#include "bridge_wire/exchange.h"
#include "bridge_wire/frame.h"
#include "korvale-cli/transport/endpoint.h"
#include "platform/errors/try.h"

namespace korvale_cli::client {
namespace {

using bridge_wire::WireCommand;
using bridge_wire::WireReply;
using bridge_wire::WireRequest;
using bridge_wire::WireResponse;
using namespace std::chrono_literals;

constexpr auto kConnectTimeout = 5s;
constexpr auto kIdentifyTimeout = 5s;
constexpr auto kProxyAnswerTime = 5s;
constexpr size_t kProxyHeaderBytes = 8192;
constexpr std::array<std::chrono::milliseconds, 3> kConnectDelays = {250ms, 750ms, 1500ms};

std::string io_text(const sys::Error& e) { return sys::Error::from_errno(e.code()).text(); }

bool timed_out(int code) { return code == EAGAIN || code == EWOULDBLOCK || code == ETIMEDOUT; }

uint64_t whole_seconds(std::chrono::microseconds timeout) {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(timeout).count());
}

// What connecting yields: a connection, or the bridge's busy answer to the
// identity check (nothing was sent yet).
struct Connected {
  net::Conn conn;
  bool busy = false;
};
using ConnectResult = std::expected<Connected, ClientError>;

// ---- identity check

enum class Identity {
  Identified,    // answered `identified`; `endpoint` holds its name
  Busy,          // answered the busy refusal
  NothingRead,   // no byte came (or the identify line could not be sent)
  SomethingElse  // an undecodable line or another answer
};

struct IdentityAnswer {
  Identity outcome = Identity::NothingRead;
  std::string endpoint;
};

// Reads one line a byte at a time, so that nothing after it is consumed.
std::string read_line_bytewise(net::Conn& conn, size_t limit) {
  std::string line;
  char byte = 0;
  while (line.size() < limit) {
    auto n = conn.read_some(&byte, 1);
    if (!n || *n == 0) break;
    line += byte;
    if (byte == '\n') break;
  }
  return line;
}

IdentityAnswer identity(net::Conn& conn) {
  const WireRequest request{bridge_wire::kProtocolVersion, "identify", {}, WireCommand::Identify{}};
  if (!conn.write_all(bridge_wire::encode_line(request))) return {};
  const std::string line = read_line_bytewise(conn, bridge_wire::limits::kReplyLineBytes);
  if (line.empty()) return {};
  auto reply = bridge_wire::decode_line<WireReply>(line);
  if (!reply) return {Identity::SomethingElse, {}};
  if (const auto* identified = reply->response.get_if<WireResponse::Identified>()) {
    return {Identity::Identified, identified->endpoint};
  }
  if (bridge_wire::is_busy(reply->response)) return {Identity::Busy, {}};
  return {Identity::SomethingElse, {}};
}

// ---- HTTP tunnel through a loopback proxy

// Why a tunnel did not open: a detail for "the proxy {}", or a socket that
// could not take its time-out (reported as an I/O failure).
struct TunnelFailure {
  std::string detail;
  bool io = false;
};

std::expected<void, TunnelFailure> proxy_tunnel(net::Conn& conn, const net::SocketAddress& bridge) {
  const std::string address = bridge.text();
  const std::string request = "CONNECT " + address + " HTTP/1.1\r\nHost: " + address + "\r\n\r\n";
  if (auto sent = conn.write_all(request); !sent) {
    return std::unexpected(TunnelFailure{fmt::format("refused the tunnel ({})", io_text(sent.error()))});
  }
  const auto deadline = std::chrono::steady_clock::now() + kProxyAnswerTime;
  const std::string late = fmt::format("didn't answer within {} s", kProxyAnswerTime.count());
  std::string head;
  while (!head.ends_with("\r\n\r\n") && !head.ends_with("\n\n")) {
    if (head.size() >= kProxyHeaderBytes) {
      return std::unexpected(
          TunnelFailure{fmt::format("answered with more than {} KiB of headers", kProxyHeaderBytes / 1024)});
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= 0us) return std::unexpected(TunnelFailure{late});
    if (auto set = conn.set_read_timeout(std::max(left, std::chrono::microseconds(1))); !set) {
      return std::unexpected(TunnelFailure{io_text(set.error()), true});
    }
    char byte = 0;
    auto n = conn.read_some(&byte, 1);
    if (!n) {
      if (timed_out(n.error().code())) return std::unexpected(TunnelFailure{late});
      return std::unexpected(TunnelFailure{fmt::format("failed ({})", io_text(n.error()))});
    }
    if (*n == 0) return std::unexpected(TunnelFailure{"closed the connection"});
    head += byte;
  }
  std::string status = head.substr(0, head.find('\n'));
  if (status.ends_with('\r')) status.pop_back();
  const std::string_view trimmed = [&] {
    std::string_view s = status;
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
  }();
  if (trimmed.size() >= 12 && (trimmed.starts_with("HTTP/1.0 200") || trimmed.starts_with("HTTP/1.1 200"))) return {};
  return std::unexpected(TunnelFailure{fmt::format("answered \"{}\"", trimmed)});
}

// ---- the three ways in

ConnectResult after_identity(net::Conn conn, const IdentityAnswer& answer, const std::optional<std::string>& name,
                             const std::string& where, bool through_proxy, std::chrono::microseconds read_timeout) {
  switch (answer.outcome) {
    case Identity::Identified:
      if (!name || answer.endpoint == *name) {
        if (auto set = conn.set_read_timeout(read_timeout); !set) {
          return std::unexpected(ClientError::io(io_text(set.error())));
        }
        return Connected{std::move(conn), false};
      }
      break;
    case Identity::Busy:
      return Connected{net::Conn(), true};
    case Identity::NothingRead:
      if (through_proxy) return std::unexpected(ClientError::proxy_unreachable());
      return std::unexpected(ClientError::unreachable(where + " closed the connection"));
    case Identity::SomethingElse:
      break;
  }
  return std::unexpected(ClientError::unreachable(where + " isn't this terminal's bridge"));
}

// A tcp:// target: a container reaching the bridge of its host. The token
// goes only to this machine or to the container's gateway, and only after
// the listener has answered `identify` as a bridge.
ConnectResult tcp_to(const Endpoint& endpoint, std::chrono::microseconds read_timeout) {
  const std::string& target = *endpoint.tcp_target;
  std::vector<net::SocketAddress> candidates;
  if (auto numeric = net::SocketAddress::parse(target)) {
    candidates.push_back(*numeric);
  } else {
    const size_t colon = target.rfind(':');
    if (colon == std::string::npos) {
      return std::unexpected(ClientError::unreachable(target + ": invalid socket address"));
    }
    const std::string host = target.substr(0, colon);
    const std::string port = target.substr(colon + 1);
    const bool port_ok = !port.empty() && port.size() <= 5 &&
                         port.find_first_not_of("0123456789") == std::string::npos && std::stoul(port) <= 65535;
    if (!port_ok) return std::unexpected(ClientError::unreachable(target + ": invalid port value"));
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (rc != 0) {
      const std::string why = rc == EAI_SYSTEM ? sys::Error::from_errno(errno).text() : std::string(::gai_strerror(rc));
      return std::unexpected(ClientError::unreachable(target + ": " + why));
    }
    for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
      if (auto address = net::SocketAddress::from(a->ai_addr, a->ai_addrlen)) candidates.push_back(*address);
    }
    ::freeaddrinfo(found);
  }
  std::string last_error = "no address";
  for (const auto& address : candidates) {
    const bool gateway = std::any_of(endpoint.gateways.begin(), endpoint.gateways.end(),
                                     [&](const net::SocketAddress& g) { return g.same_ip(address); });
    if (!address.is_loopback() && !gateway) {
      last_error = address.ip_text() + " is neither this machine nor its container host";
      continue;
    }
    auto fd = net::tcp_connect(address, kConnectTimeout);
    if (!fd) {
      last_error = io_text(fd.error());
      continue;
    }
    net::Conn conn(std::move(*fd));
    if (auto set = conn.set_nodelay(); !set) return std::unexpected(ClientError::io(io_text(set.error())));
    if (auto set = conn.set_read_timeout(kIdentifyTimeout); !set) {
      return std::unexpected(ClientError::io(io_text(set.error())));
    }
    const IdentityAnswer answer = identity(conn);
    return after_identity(std::move(conn), answer, std::nullopt, target, false, read_timeout);
  }
  return std::unexpected(ClientError::unreachable(target + ": " + last_error));
}

ConnectResult connect_native(const std::string& path, std::chrono::microseconds read_timeout) {
  const auto failed = [](int code) {
    if (code == EACCES || code == EPERM) return ClientError::sandboxed(sys::Error::from_errno(code).text());
    return ClientError::unreachable(sys::Error::from_errno(code).text());
  };
  const int raw = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (raw < 0) return std::unexpected(failed(errno));
  net::Conn conn{sys::Fd(raw)};
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.find('\0') != std::string::npos) return std::unexpected(failed(EINVAL));
  if (path.size() >= sizeof address.sun_path) return std::unexpected(failed(ENAMETOOLONG));
  std::memcpy(address.sun_path, path.data(), path.size());
  for (;;) {
    if (::connect(conn.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) break;
    if (errno != EINTR) return std::unexpected(failed(errno));
  }
  if (auto set = conn.set_read_timeout(read_timeout); !set) {
    return std::unexpected(ClientError::io(io_text(set.error())));
  }
  return Connected{std::move(conn), false};
}

ConnectResult via_tcp(const Endpoint& endpoint, std::chrono::microseconds read_timeout) {
  const net::SocketAddress& bridge = *endpoint.bridge_tcp;
  const std::optional<net::SocketAddress>& proxy = endpoint.proxy;
  const net::SocketAddress& first_hop = proxy ? *proxy : bridge;
  auto fd = net::tcp_connect(first_hop, kConnectTimeout);
  if (!fd) return std::unexpected(ClientError::unreachable(first_hop.text() + ": " + io_text(fd.error())));
  net::Conn conn(std::move(*fd));
  if (proxy) {
    if (auto tunnel = proxy_tunnel(conn, bridge); !tunnel) {
      if (tunnel.error().io) return std::unexpected(ClientError::io(tunnel.error().detail));
      return std::unexpected(ClientError::unreachable("the proxy " + tunnel.error().detail));
    }
  }
  if (auto set = conn.set_nodelay(); !set) return std::unexpected(ClientError::io(io_text(set.error())));
  if (auto set = conn.set_read_timeout(kIdentifyTimeout); !set) {
    return std::unexpected(ClientError::io(io_text(set.error())));
  }
  const IdentityAnswer answer = identity(conn);
  return after_identity(std::move(conn), answer, endpoint.name(), bridge.text(), proxy.has_value(), read_timeout);
}

ConnectResult connect_once(const Endpoint& endpoint, std::chrono::microseconds read_timeout) {
  ConnectResult result =
      endpoint.tcp_target ? tcp_to(endpoint, read_timeout) : connect_native(endpoint.path, read_timeout);
  if (!result && !endpoint.tcp_target && endpoint.bridge_tcp) result = via_tcp(endpoint, read_timeout);
  // Nothing was sent yet: a failing connection means the bridge is out of reach.
  if (!result && result.error().kind == ClientError::Kind::Io) {
    return std::unexpected(ClientError::unreachable(result.error().detail));
  }
  return result;
}

ConnectResult connect(const Endpoint& endpoint, std::chrono::microseconds read_timeout, Clock& clock) {
  for (size_t attempt = 0;; ++attempt) {
    ConnectResult result = connect_once(endpoint, read_timeout);
    if (result || result.error().kind != ClientError::Kind::Unreachable || attempt == kConnectDelays.size()) {
      return result;
    }
    clock.sleep(kConnectDelays[attempt]);
  }
}

// ---- one exchange on a connection

std::expected<WireReply, ClientError> exchange(net::Conn& conn, const WireRequest& request,
                                               std::chrono::microseconds read_timeout) {
  const auto failure = [&](const sys::Error& e) {
    if (timed_out(e.code())) return ClientError::timeout(whole_seconds(read_timeout));
    return ClientError::io(io_text(e));
  };
  if (auto sent = conn.write_all(bridge_wire::encode_line(request)); !sent) {
    return std::unexpected(failure(sent.error()));
  }
  const auto line = conn.read_line(bridge_wire::limits::kReplyLineBytes);
  if (!line) return std::unexpected(failure(line.error()));
  if (line->empty() || line->back() != '\n') {
    return std::unexpected(ClientError::invalid_reply(std::string(bridge_wire::kBridgeClosed)));
  }
  auto reply = bridge_wire::decode_line<WireReply>(*line);
  if (!reply) return std::unexpected(ClientError::invalid_reply(reply.error().text()));
  return std::move(*reply);
}

}  // namespace

std::chrono::microseconds read_timeout(const WireCommand& command) {
  // Far beyond any wait a person means, and small enough for the kernel.
  constexpr uint64_t kLongestMs = 1'000'000'000'000;
  const uint64_t wait = std::min(bridge_wire::bridge_wait_ms(command), kLongestMs);
  return std::chrono::seconds(wait / 1000 + 10) + std::chrono::milliseconds(wait % 1000);
}

std::expected<WireResponse, ClientError> Endpoint::request_once(const bridge_wire::WireAuth& auth,
                                                                const std::string& request_id,
                                                                const WireCommand& command,
                                                                std::chrono::microseconds read_timeout,
                                                                Clock& clock) const {
  auto connected = TRY(connect(*this, read_timeout, clock));
  if (connected.busy) return bridge_wire::busy();
  const WireRequest request{bridge_wire::kProtocolVersion, request_id, auth, command};
  auto reply = TRY(exchange(connected.conn, request, read_timeout));
  return std::move(reply.response);
}

std::expected<Endpoint::Followed, ClientError> Endpoint::request_then(const bridge_wire::WireAuth& auth,
                                                                     const std::string& request_id,
                                                                     const WireCommand& command, Clock& clock,
                                                                     const FollowUp& then) const {
  const auto timeout = read_timeout(command);
  bridge_wire::BusyRetry busy;
  for (;;) {
    auto connected = TRY(connect(*this, timeout, clock));
    WireResponse first = bridge_wire::busy();
    if (!connected.busy) {
      const WireRequest request{bridge_wire::kProtocolVersion, request_id, auth, command};
      auto reply = TRY(exchange(connected.conn, request, timeout));
      first = std::move(reply.response);
    }
    if (const auto delay = busy.after(first)) {
      clock.sleep(*delay);
      continue;
    }
    Followed followed{std::move(first), std::nullopt};
    if (auto next = then(followed.first)) {
      auto reply = exchange(connected.conn, *next, read_timeout(next->command));
      if (reply) {
        followed.then = std::move(reply->response);
      } else {
        followed.then = std::unexpected(std::move(reply.error()));
      }
    }
    return followed;
  }
}

std::expected<WireResponse, ClientError> Endpoint::request(const bridge_wire::WireAuth& auth,
                                                           const std::string& request_id, const WireCommand& command,
                                                           Clock& clock) const {
  const auto timeout = read_timeout(command);
  bridge_wire::BusyRetry busy;
  for (;;) {
    auto result = request_once(auth, request_id, command, timeout, clock);
    if (!result) return result;
    const auto delay = busy.after(*result);
    if (!delay) return result;
    clock.sleep(*delay);
  }
}

}  // namespace korvale_cli::client

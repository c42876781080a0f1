#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The six ways a bridge call fails, with the texts the user reads after
// "korvale: ".
namespace korvale_cli::client {

// What to do when the bridge answers what this tool cannot read or did not
// ask for: a tool and a bridge of different builds.
inline constexpr std::string_view kOtherVersion =
    "restart this terminal from its node's menu (Restart): its korvale may be of another Korvale version than the "
    "one running";

struct ClientError {
  enum class Kind {
    Unreachable,       // nothing was sent: no connection could be made
    Io,                // the connection failed after it was made
    Timeout,           // the line went out and no answer came in time
    InvalidReply,      // the answer was not a reply line
    Sandboxed,         // the local socket is blocked (permission denied)
    ProxyUnreachable,  // the proxy took the tunnel but the bridge never spoke
  };
  Kind kind = Kind::Unreachable;
  std::string detail;    // Unreachable, Io, InvalidReply, Sandboxed
  uint64_t seconds = 0;  // Timeout: the read time-out's whole seconds

  static ClientError unreachable(std::string detail) { return {Kind::Unreachable, std::move(detail), 0}; }
  static ClientError io(std::string detail) { return {Kind::Io, std::move(detail), 0}; }
  static ClientError timeout(uint64_t seconds) { return {Kind::Timeout, {}, seconds}; }
  static ClientError invalid_reply(std::string detail) { return {Kind::InvalidReply, std::move(detail), 0}; }
  static ClientError sandboxed(std::string detail) { return {Kind::Sandboxed, std::move(detail), 0}; }
  static ClientError proxy_unreachable() { return {Kind::ProxyUnreachable, {}, 0}; }

  std::string text() const;

  friend bool operator==(const ClientError&, const ClientError&) = default;
};

}  // namespace korvale_cli::client

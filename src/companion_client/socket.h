#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The relay's WebSocket, plain (ws) or over TLS (wss), on Boost.Beast. Every
// failure is the text a Closed event carries.
namespace companion_client {

class CloudRelaySocket {
 public:
  // Resolves, connects (each address in turn, 10 s in all), and for wss
  // verifies the server against the system's trust store (or `ca_file`)
  // and its name; then the WebSocket handshake, 10 s at most.
  static std::expected<CloudRelaySocket, std::string> open(const std::string& url, const std::string& ca_file);

  CloudRelaySocket(CloudRelaySocket&&) noexcept;
  CloudRelaySocket& operator=(CloudRelaySocket&&) noexcept;
  ~CloudRelaySocket();

  // Both give up after 10 s with "the relay stopped reading"; the socket is
  // of no further use then.
  std::expected<void, std::string> write_text(std::string_view text);
  std::expected<void, std::string> ping();
  // When a frame of any kind, pongs included, last came from the relay.
  std::chrono::steady_clock::time_point last_heard() const;
  // One text frame, or nothing when none came within `wait`; binary frames
  // are skipped; pings are answered underneath. A close frame ends it with
  // "the relay closed the connection".
  std::expected<std::optional<std::string>, std::string> read_for(std::chrono::milliseconds wait);
  // A close frame without code or reason; errors are ignored.
  void close();

  struct Impl;

 private:
  explicit CloudRelaySocket(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The parts of a relay address; nothing unless it is ws:// or wss:// with
// an authority.
struct CloudRelayAddress {
  bool tls = false;
  std::string host;  // without brackets
  std::string port;
  std::string target;  // path and query, "/" at least
};
std::optional<CloudRelayAddress> parse_address(std::string_view url);

}  // namespace companion_client

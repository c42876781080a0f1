#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "bridge_wire/envelope.h"
#include "platform/sys/error.h"
#include "platform/sys/fd.h"

// A bridge wire client for tests and benchmarks: one connection to a bridge
// socket or loopback port, lines out and lines in, as the command-line tool
// would send them.
namespace bridge_core_testing {

class LineClient {
 public:
  static std::expected<LineClient, sys::Error> unix_socket(const std::string& path);
  static std::expected<LineClient, sys::Error> tcp(uint16_t port);

  // Sends raw bytes as they are.
  bool send_raw(std::string_view bytes);
  // The next line with its newline; nothing when the server closed first
  // (or after `limit`, which only guards a test against hanging).
  std::optional<std::string> read_line(std::chrono::milliseconds limit = std::chrono::seconds(30));
  // Whether the server closed the connection without sending anything more.
  bool closed_by_server(std::chrono::milliseconds limit = std::chrono::seconds(30));

  // One request line out, one reply line back, decoded.
  std::optional<bridge_wire::WireReply> exchange(const bridge_wire::WireRequest& request);

  int fd() const { return fd_.get(); }

 private:
  explicit LineClient(sys::Fd fd) : fd_(std::move(fd)) {}
  sys::Fd fd_;
  std::string pending_;
};

// A request of terminal `node` with its test token (fixtures.h).
bridge_wire::WireRequest request_of(uint64_t node, bridge_wire::WireCommand command, std::string id = "r1");

}  // namespace bridge_core_testing

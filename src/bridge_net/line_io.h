#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "bridge_wire/line_reader.h"

// Reading request lines off a connection and writing reply lines, for both
// transports. A read also ends when the server stops (its stop descriptor
// becomes readable) or at an optional deadline.
namespace bridge_net::server {

enum class ReadEnd {
  Line,      // a line, with its newline unless the stream ended or the limit came first
  Closed,    // the stream ended before a byte of a new line
  Failed,    // a read error
  Stopped,   // the server is stopping
  TimedOut,  // the deadline passed
};

struct LineRead {
  ReadEnd end = ReadEnd::Closed;
  std::string line;
};

// Reads the next request line of at most 2 MiB through an 8 KiB buffer,
// never more than the line may still take, so that the reader holds no more
// than its limit; bytes after its newline stay in `reader` for the next
// call. `heard` is told of every read that brought bytes. Past the deadline
// the bytes already there are still taken; only a wait for more ends.
LineRead read_request(int fd, bridge_wire::LineReader& reader, int stop_fd,
                      std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt,
                      const std::function<void()>& heard = {});

// Writes the whole line; false on an error, a zero-byte write or the send
// time-out. Never raises SIGPIPE.
bool write_line(int fd, std::string_view line);

}  // namespace bridge_net::server

#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <string>

#include "platform/http/request_reader.h"

// One HTTP/1.1 request as the hook endpoint reads it (platform/http's
// reader): a request line, header lines, and a body framed by
// Content-Length or chunked. The head (request line, headers, chunk-size
// and trailer lines together) may take 16 KiB and the body 1 MiB; the whole
// request must arrive within the deadline, which the reader of the socket
// may move once the head is in. Anything else is answered 400, a body too
// large 413.
namespace korvaled::hook {

inline constexpr size_t kHeadBudget = 16'384;
inline constexpr size_t kBodyLimit = 1'048'576;
inline constexpr size_t kBufferSize = 8'192;

struct Request : http::RequestHead {
  std::string body;
};

using Source = http::Source;

// Told of the request line and headers once they are in, before the body
// is read.
using HeadSeen = std::function<void(const Request& head)>;

// The request, or the status that answers it (400 or 413).
std::expected<Request, int> read_request(const Source& source, const HeadSeen& head_seen = {});

// A source over a socket whose every read ends by `deadline` (see
// http::timed_socket).
inline Source timed_socket(int fd, const std::chrono::steady_clock::time_point& deadline) {
  return http::timed_socket(fd, deadline);
}

}  // namespace korvaled::hook

#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One HTTP/1.1 request as the hook endpoint reads it: a request line,
// header lines, and a body framed by Content-Length or chunked. The head
// (request line, headers, chunk-size and trailer lines together) may take
// 16 KiB and the body 1 MiB; the whole request must arrive within the
// deadline, which the reader of the socket may move once the head is in.
// Anything else is answered 400, a body too large 413.
namespace korvaled::hook {

inline constexpr size_t kHeadBudget = 16'384;
inline constexpr size_t kBodyLimit = 1'048'576;
inline constexpr size_t kBufferSize = 8'192;

struct Request {
  std::string method;                                        // as sent
  std::string target;                                        // as sent, query included
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased, both trimmed
  std::string body;

  // The first header of that (lower-case) name.
  std::optional<std::string_view> header(std::string_view name) const;
};

// Where the bytes come from: read() as the system call, bytes read, 0 at
// the end, -1 on failure (a passed deadline counts as one).
using Source = std::function<ssize_t(char* buffer, size_t size)>;

// Told of the request line and headers once they are in, before the body
// is read.
using HeadSeen = std::function<void(const Request& head)>;

// The request, or the status that answers it (400 or 413).
std::expected<Request, int> read_request(const Source& source, const HeadSeen& head_seen = {});

// A source over a socket whose every read ends by `deadline`, which the
// caller keeps (and may move) for as long as the source is used. Past it,
// bytes already there are still taken; only a wait for more fails.
Source timed_socket(int fd, const std::chrono::steady_clock::time_point& deadline);

}  // namespace korvaled::hook

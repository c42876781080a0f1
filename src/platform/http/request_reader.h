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

#include "platform/http/answer.h"

// The one reader of HTTP/1.1 requests that local programs and browsers send
// this computer's small listeners: "METHOD TARGET HTTP/1.1" (or HTTP/1.0),
// header lines, and a body framed by Content-Length or chunked. Read
// strictly, the way every other parser reads it too: each line ends with
// CR LF and holds no other control character, a header name is a token
// with no blank before its colon, a length is decimal digits alone, and a
// request with both framings is refused from its head.
//
//   http::RequestReader reader(http::timed_socket(fd, deadline), 16'384);
//   auto head = reader.head();
//   auto body = head ? reader.body(*head, 1'048'576) : ...;
namespace http {

// Where the bytes come from: read() as the system call, bytes read, 0 at
// the end, -1 on failure (a passed deadline counts as one).
using Source = std::function<ssize_t(char* buffer, size_t size)>;

// A request refused: 400 Bad Request, or 413 for a body over its limit.
enum class Refusal : std::uint8_t {
  BadRequest,
  TooLarge
};

int status_of(Refusal refusal);

struct RequestHead {
  std::string method;  // as sent
  std::string target;  // as sent, query included
  Headers headers;     // names lower-cased, both trimmed

  // The first header of that (lower-case) name.
  std::optional<std::string_view> header(std::string_view name) const;
};

class RequestReader {
 public:
  // `head_budget` holds the request line, the headers, and the chunk-size
  // and trailer lines of a chunked body together.
  RequestReader(Source source, std::size_t head_budget) : source_(std::move(source)), budget_(head_budget) {}
  RequestReader(const RequestReader&) = delete;
  RequestReader& operator=(const RequestReader&) = delete;

  std::expected<RequestHead, Refusal> head();
  // The body as `head` frames it, at most `limit` bytes; none framed is
  // empty. Two framings are refused before a byte of the body is waited for.
  std::expected<std::string, Refusal> body(const RequestHead& head, std::size_t limit);

 private:
  std::expected<std::string, Refusal> line();
  bool bytes(std::size_t size, std::string& out);
  bool fill();
  std::expected<std::string, Refusal> chunked(std::size_t limit);

  Source source_;
  std::size_t budget_;
  char buffer_[8'192];
  std::size_t start_ = 0;
  std::size_t end_ = 0;
  std::size_t consumed_ = 0;
};

// A source over a socket whose every read ends by `deadline`, which the
// caller keeps (and may move) for as long as the source is used. Past it,
// bytes already there are still taken; only a wait for more fails.
Source timed_socket(int fd, const std::chrono::steady_clock::time_point& deadline);

}  // namespace http

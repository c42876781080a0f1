#include "platform/http/request_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace http {
namespace {

// The bytes handed over a few at a time, as a slow sender would; past them
// a read fails as a passed deadline does.
Source slowly(const std::string& bytes, size_t piece = 3) {
  return [bytes, piece, at = size_t{0}](char* buffer, size_t room) mutable -> ssize_t {
    if (at == bytes.size()) {
      errno = ETIMEDOUT;
      return -1;
    }
    const size_t n = std::min({room, piece, bytes.size() - at});
    std::memcpy(buffer, bytes.data() + at, n);
    at += n;
    return static_cast<ssize_t>(n);
  };
}

std::expected<std::string, int> body_of(const std::string& request, size_t limit = 64) {
  RequestReader reader(slowly(request), 256);
  auto head = reader.head();
  if (!head) return std::unexpected(status_of(head.error()));
  auto body = reader.body(*head, limit);
  if (!body) return std::unexpected(status_of(body.error()));
  return *body;
}

// A length or a chunk size is its digits alone: a sign, a blank inside or
// a second number is what another parser reads differently.
TEST(RequestReader, LengthsAndChunkSizesAreDigitsAlone) {
  const std::string post = "POST /v1/hook HTTP/1.1\r\n";
  struct Case {
    std::string framing;
    std::string rest;
    std::expected<std::string, int> body;
  };
  const std::vector<Case> cases = {
      {"Content-Length: 2", "{}", "{}"},
      {"Content-Length:   2  ", "{}", "{}"},
      {"Content-Length: 0", "", ""},
      {"Content-Length: +2", "{}", std::unexpected(400)},
      {"Content-Length: -0", "", std::unexpected(400)},
      {"Content-Length: 2 2", "{}", std::unexpected(400)},
      {"Content-Length: 2,2", "{}", std::unexpected(400)},
      {"Content-Length: 0x2", "{}", std::unexpected(400)},
      {"Content-Length: ", "", std::unexpected(400)},
      {"Content-Length: 99999999999999999999", "", std::unexpected(400)},
      {"Content-Length: 65", "", std::unexpected(413)},
      {"Transfer-Encoding: chunked", "2\r\n{}\r\n0\r\n\r\n", "{}"},
      {"Transfer-Encoding: chunked", "2;ext=1\r\n{}\r\n0\r\n\r\n", "{}"},
      {"Transfer-Encoding: chunked", "+2\r\n{}\r\n0\r\n\r\n", std::unexpected(400)},
      {"Transfer-Encoding: chunked", "0x2\r\n{}\r\n0\r\n\r\n", std::unexpected(400)},
      {"Transfer-Encoding: chunked", " 2\r\n{}\r\n0\r\n\r\n", std::unexpected(400)},
      {"Transfer-Encoding: chunked", "\t2\r\n{}\r\n0\r\n\r\n", std::unexpected(400)},
      {"Transfer-Encoding: chunked", "2 \r\n{}\r\n0\r\n\r\n", std::unexpected(400)},
      {"Transfer-Encoding: chunked", "2 ;ext=1\r\n{}\r\n0\r\n\r\n", "{}"},
      {"Transfer-Encoding: chunked", "2\r\n{}\r\n 0\r\n\r\n", std::unexpected(400)},
      {"Transfer-Encoding: chunked", "41\r\n", std::unexpected(413)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(body_of(post + c.framing + "\r\n\r\n" + c.rest), c.body) << c.framing << " / " << c.rest;
  }
}

TEST(RequestReader, TheHeadBudgetHoldsEveryLineOfTheHeadTogether) {
  const std::string line = "GET / HTTP/1.1\r\n";
  const std::string header = "X-A: " + std::string(200, 'a') + "\r\n";
  EXPECT_TRUE(body_of(line + header + "\r\n"));
  EXPECT_EQ(body_of(line + header + header + "\r\n"), std::unexpected(400));
  // Chunk-size and trailer lines count too.
  const std::string chunked = "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n";
  EXPECT_EQ(body_of(chunked + header + "\r\n"), std::unexpected(400));
}

// A head read, what follows it is still there for the body; the listener
// that answers from the head alone reads nothing more.
TEST(RequestReader, TheHeadAloneAndThenItsBody) {
  RequestReader reader(
      slowly("POST /a?b HTTP/1.0\r\nHost: x\r\nX-Korvale-PEER:  t-1 \r\nContent-Length: 5\r\n\r\nhello"), 256);
  auto head = reader.head();
  ASSERT_TRUE(head);
  EXPECT_EQ(head->method, "POST");
  EXPECT_EQ(head->target, "/a?b");
  EXPECT_EQ(head->header("x-korvale-peer"), "t-1");
  EXPECT_FALSE(head->header("X-Korvale-PEER"));
  EXPECT_EQ(reader.body(*head, 5), "hello");
}

}  // namespace
}  // namespace http

/*
 * Tests how the hook endpoint reads and answers a request, without a listener. read_request is fed
 * from in-memory sources and from one end of a socket pair, and its result is compared as a body
 * or as the status that refuses it. The answer tests skip the reader: they build a Request by hand
 * and pass it to answer with OneTerminal in the bridge's place, which keeps the last event it
 * accepted. The usual event is 26 bytes long, so a Content-Length of 26 frames it exactly.
 */
#include "korvaled/hook/request.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "korvaled/hook/answer.h"

namespace korvaled::hook {
namespace {

// The bytes handed over a few at a time, as a slow sender would.
std::expected<Request, int> read_all(const std::string& bytes, size_t piece = 3) {
  // Held by reference in the lambda, so each read goes on where the last one stopped. The source
  // is used only while read_request runs, so these locals outlive it.
  size_t at = 0;
  return read_request([&](char* buffer, size_t room) -> ssize_t {
    // With three bytes to a read, a CR and its LF can arrive apart, so the reader has to join
    // lines and chunks across refills. Once the bytes are used up n is 0, which the reader takes
    // as the sender's end: a request cut short fails with 400 instead of waiting.
    const size_t n = std::min({room, piece, bytes.size() - at});
    std::memcpy(buffer, bytes.data() + at, n);
    at += n;
    return static_cast<ssize_t>(n);
  });
}

TEST(HookRequest, BodiesByLengthOrInChunksAndEveryWayToRefuse) {
  struct Case {
    std::string name;
    std::string bytes;
    // The body to expect, or in the error slot the status that refuses the request.
    std::expected<std::string, int> body;
  };
  const std::string event = R"({"hook_event_name":"Stop"})";
  // The chunked case splits the event into 6 and hex 14 = 20 bytes, 26 together. Length 1048577
  // and chunk size hex 100001 are both kBodyLimit + 1; no body follows them, so 413 shows that the
  // size alone was judged, as waiting for the body would end in 400. The NUL case states its 56
  // bytes because a string made from the bare literal would stop at the NUL. The header of 17,000
  // characters passes the 16,384 of the head budget, which is a 400 and not a 413.
  const std::vector<Case> cases = {
      {"by length", "POST /v1/hook HTTP/1.1\r\nContent-Length: 26\r\n\r\n" + event, event},
      {"in chunks with a trailer",
       "POST /v1/hook HTTP/1.1\r\nTransfer-Encoding: "
       "chunked\r\n\r\n6\r\n{\"hook\r\n14\r\n_event_name\":\"Stop\"}\r\n0\r\n"
       "X-After: 1\r\n\r\n",
       event},
      {"no body", "GET /v1/hook HTTP/1.1\r\nHost: x\r\n\r\n", ""},
      {"cut short", "POST /v1/hook HTTP/1.1\r\nContent-Length: 26\r\n\r\n{\"hook", std::unexpected(400)},
      {"no request line", "\r\n\r\n", std::unexpected(400)},
      {"a header without a colon", "POST /v1/hook HTTP/1.1\r\nbroken\r\n\r\n", std::unexpected(400)},
      {"a length that is no number", "POST /v1/hook HTTP/1.1\r\nContent-Length: 1x\r\n\r\n", std::unexpected(400)},
      {"a length with a plus sign", "POST /v1/hook HTTP/1.1\r\nContent-Length: +26\r\n\r\n" + event,
       std::unexpected(400)},
      {"a length with a minus sign", "POST /v1/hook HTTP/1.1\r\nContent-Length: -0\r\n\r\n", std::unexpected(400)},
      {"a length over 1 MiB", "POST /v1/hook HTTP/1.1\r\nContent-Length: 1048577\r\n\r\n", std::unexpected(413)},
      {"chunks over 1 MiB", "POST /v1/hook HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n100001\r\n",
       std::unexpected(413)},
      {"HTTP/1.0", "POST /v1/hook HTTP/1.0\r\nContent-Length: 26\r\n\r\n" + event, event},
      {"no HTTP version", "POST /v1/hook\r\nContent-Length: 26\r\n\r\n" + event, std::unexpected(400)},
      {"HTTP/2.0", "POST /v1/hook HTTP/2.0\r\nContent-Length: 26\r\n\r\n" + event, std::unexpected(400)},
      {"HTTP/0.9", "POST /v1/hook HTTP/0.9\r\nContent-Length: 26\r\n\r\n" + event, std::unexpected(400)},
      {"a lower-case version", "POST /v1/hook http/1.1\r\nContent-Length: 26\r\n\r\n" + event,
       std::unexpected(400)},
      {"two spaces after the method", "POST  /v1/hook HTTP/1.1\r\nContent-Length: 26\r\n\r\n" + event,
       std::unexpected(400)},
      {"a NUL in a header", std::string("POST /v1/hook HTTP/1.1\r\nX-A: a\0b\r\nContent-Length: 26\r\n\r\n", 56) + event,
       std::unexpected(400)},
      {"bare LF line ends", "POST /v1/hook HTTP/1.1\nContent-Length: 26\n\n" + event, std::unexpected(400)},
      {"one bare LF among CR LF", "POST /v1/hook HTTP/1.1\r\nContent-Length: 26\n\r\n" + event,
       std::unexpected(400)},
      {"a bare CR inside a line", "POST /v1/hook HTTP/1.1\r\nX-A: a\rb\r\nContent-Length: 26\r\n\r\n" + event,
       std::unexpected(400)},
      {"a space before the colon", "POST /v1/hook HTTP/1.1\r\nContent-Length : 26\r\n\r\n" + event,
       std::unexpected(400)},
      {"a folded header line", "POST /v1/hook HTTP/1.1\r\nX-A: a\r\n b\r\nContent-Length: 26\r\n\r\n" + event,
       std::unexpected(400)},
      {"an empty header name", "POST /v1/hook HTTP/1.1\r\n: a\r\nContent-Length: 26\r\n\r\n" + event,
       std::unexpected(400)},
      {"a chunk size with a plus sign",
       "POST /v1/hook HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n+2\r\n{}\r\n0\r\n\r\n", std::unexpected(400)},
      {"a chunk not ended by CR LF",
       "POST /v1/hook HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}XY0\r\n\r\n", std::unexpected(400)},
      {"a head over 16 KiB", "POST /v1/hook HTTP/1.1\r\nX-Long: " + std::string(17'000, 'a') + "\r\n\r\n",
       std::unexpected(400)},
  };
  for (const auto& c : cases) {
    auto read = read_all(c.bytes);
    if (!c.body) {
      // error() may be called only when there is no value, so a request wrongly taken has to end
      // the test here.
      ASSERT_FALSE(read) << c.name;
      EXPECT_EQ(read.error(), c.body.error()) << c.name;
    } else {
      ASSERT_TRUE(read) << c.name << ": " << read.error();
      EXPECT_EQ(read->body, *c.body) << c.name;
    }
  }
}

// Content-Length beside chunked framing is refused from the head alone:
// the sender that means the length sends no chunk, and waiting for one
// would hold the connection to its deadline.
TEST(HookRequest, TwoFramingsAreRefusedWithoutWaitingForABody) {
  // The second head has its length in lower case, so the check must not depend on the spelling.
  // The third has no chunked coding at all: the two headers together are enough for the refusal.
  for (const std::string head : {
           "POST /v1/hook HTTP/1.1\r\nContent-Length: 26\r\nTransfer-Encoding: chunked\r\n\r\n",
           "POST /v1/hook HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\ncontent-length: 0\r\n\r\n",
           "POST /v1/hook HTTP/1.1\r\nTransfer-Encoding: identity\r\nContent-Length: 26\r\n\r\n",
       }) {
    size_t at = 0;
    bool asked_past_head = false;
    auto read = read_request([&](char* buffer, size_t room) -> ssize_t {
      // Reached only when the reader wants more than the head. The error must not be EINTR, on
      // which the reader would ask again without end.
      if (at == head.size()) {
        asked_past_head = true;
        errno = ETIMEDOUT;
        return -1;
      }
      const size_t n = std::min(room, head.size() - at);
      std::memcpy(buffer, head.data() + at, n);
      at += n;
      return static_cast<ssize_t>(n);
    });
    ASSERT_FALSE(read) << head;
    EXPECT_EQ(read.error(), 400) << head;
    // The status alone proves nothing, since a body read that timed out would end in 400 as well;
    // the flag tells the two apart.
    EXPECT_FALSE(asked_past_head) << head;
  }
}

// The reader stores header names in lower case and the lookup compares them exactly, so callers
// ask for the lower-case name. The query string stays part of the target.
TEST(HookRequest, HeaderNamesAreFoundInAnyCaseAndValuesTrimmed) {
  auto read = read_all("POST /v1/hook?x=1 HTTP/1.1\r\nX-Korvale-PEER:   terminal-3 \r\nContent-Length: 0\r\n\r\n");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->method, "POST");
  EXPECT_EQ(read->target, "/v1/hook?x=1");
  EXPECT_EQ(read->header("x-korvale-peer"), "terminal-3");
  EXPECT_FALSE(read->header("authorization"));
}

TEST(HookRequest, APassedDeadlineStillTakesTheBytesThatCameInTime) {
  int fds[2] = {-1, -1};
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  const std::string post = "POST /v1/hook HTTP/1.1\r\nContent-Length: 26\r\n\r\n{\"hook_event_name\":\"Stop\"}";
  // The whole post lies in the socket's buffer before the first read, so it can be taken without
  // waiting.
  ASSERT_EQ(::send(fds[1], post.data(), post.size(), 0), static_cast<ssize_t>(post.size()));
  // Already past at the first read, so no read may block. timed_socket takes the deadline by
  // reference, so it is a variable that outlives both sources made from it.
  const auto passed = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  auto read = read_request(timed_socket(fds[0], passed));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->body, R"({"hook_event_name":"Stop"})");
  // With nothing more there, a read fails at once.
  char byte = 0;
  // Cleared so that an older ETIMEDOUT cannot satisfy the check. The sending end is still open, so
  // the read finds nothing yet rather than the end of the stream, which would return 0.
  errno = 0;
  EXPECT_EQ(timed_socket(fds[0], passed)(&byte, 1), -1);
  EXPECT_EQ(errno, ETIMEDOUT);
  ::close(fds[0]);
  ::close(fds[1]);
}

// A bridge that takes every event from one peer with one token.
class OneTerminal final : public HookTarget {
 public:
  std::optional<bridge_wire::WireResponse> serve_hook(const std::string& endpoint,
                                                      const bridge_wire::WireRequest& request) override {
    // The request's header holds a whole path, /state/run/w-1.sock, so this matches only when
    // answer passes on the last part of it.
    if (endpoint != "w-1.sock") return std::nullopt;
    if (request.auth.peer_id != "terminal-3" || request.auth.token != "good") {
      return bridge_wire::WireResponse::Error{};
    }
    // Set only after both checks, so a value here means that an event was accepted.
    seen = request;
    return bridge_wire::WireResponse::AgentEventAccepted{};
  }
  std::optional<std::string> hook_refusal(const std::string&, const bridge_wire::WireRequest&) override {
    // Unset at first, which lets the event through; a text here turns the answer into a denial.
    return refusal;
  }
  bool knows_terminal(const std::string& endpoint, const bridge_wire::WireAuth& auth) override {
    return endpoint == "w-1.sock" && auth.peer_id == "terminal-3" && auth.token == "good";
  }
  std::optional<bridge_wire::WireRequest> seen;
  std::optional<std::string> refusal;
};

// A request that is accepted as it stands, for the cases to change one thing in. Names are in
// lower case, as the reader would store them. The order of the headers matters: the test below
// erases the first to drop the credentials and rewrites the third to name another bridge.
Request post(std::string token, std::string body = R"({"hook_event_name":"Stop"})") {
  Request request;
  request.method = "POST";
  request.target = "/v1/hook";
  request.headers = {{"authorization", "Bearer " + token},
                     {"x-korvale-peer", "terminal-3"},
                     {"x-korvale-bridge", "/state/run/w-1.sock"}};
  request.body = std::move(body);
  return request;
}

TEST(HookAnswer, OnlyTheTerminalsOwnTokenGetsAnEventThrough) {
  OneTerminal bridge;
  Request get = post("good");
  get.method = "GET";
  Request no_auth = post("good");
  no_auth.headers.erase(no_auth.headers.begin());
  Request elsewhere = post("good");
  elsewhere.target = "/v1/other";
  Request unknown = post("good");
  unknown.headers[2].second = "/state/run/w-2.sock";
  struct Case {
    std::string name;
    Request request;
    int status;
  };
  const std::vector<Case> cases = {
      {"wrong path", elsewhere, 404},
      {"GET", get, 405},
      {"no credentials", no_auth, 401},
      {"not JSON", post("good", "{"), 400},
      {"no event name", post("good", "{}"), 400},
      {"wrong token", post("bad"), 403},
      {"no such bridge", unknown, 404},
  };
  for (const auto& c : cases) EXPECT_EQ(answer(bridge, c.request).status, c.status) << c.name;
  // All cases share one bridge and nothing resets seen, so one check after the loop covers every
  // refusal.
  EXPECT_FALSE(bridge.seen) << "a refused request reached the bridge as an event";

  EXPECT_EQ(answer(bridge, post("good")), (Answer{200, ""}));
  ASSERT_TRUE(bridge.seen);
  // Points into bridge.seen, so it is good only until another accepted post replaces that value.
  // It is null when the command is of another kind.
  const auto* event = bridge.seen->command.get_if<bridge_wire::WireCommand::AgentEvent>();
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->kind, "Stop");

  // The same post now meets a refusal. The status stays 200 and only the body carries the denial
  // with its reason, so a caller cannot tell the two outcomes apart by status.
  bridge.refusal = "Reviewer is another agent";
  const auto denied = answer(bridge, post("good"));
  EXPECT_EQ(denied.status, 200);
  EXPECT_EQ(denied.body, R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"deny",)"
                         R"("permissionDecisionReason":"Reviewer is another agent"}})");
}

}  // namespace
}  // namespace korvaled::hook

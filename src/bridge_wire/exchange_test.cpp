#include "bridge_wire/exchange.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bridge_wire/busy_retry.h"
#include "bridge_wire/line_reader.h"

namespace bridge_wire {
namespace {

using namespace std::chrono_literals;

constexpr const char* kEndpoint = "w-0123456789abcdef0123456789abcdef.sock";

// A bridge that knows one terminal and answers `peers` with an empty list.
WireResponse serve(const WireRequest& request) {
  return answer_request(
      request, kEndpoint, [](const WireAuth& auth) { return auth.peer_id == "terminal-1" && auth.token == "good"; },
      [](const WireRequest&) { return WireResponse(WireResponse::Peers{}); });
}

std::string line(const std::string& version, const std::string& id, const std::string& token, const std::string& type) {
  return R"({"version":)" + version + R"(,"request_id":")" + id + R"(","auth":{"peer_id":"terminal-1","token":")" +
         token + R"("},"command":{"type":")" + type + "\"}}\n";
}

TEST(Envelope, ChecksInOrder) {
  struct Case {
    std::string line;
    const char* reply;
  };
  const Case cases[] = {
      {line("1", "r1", "good", "peers"), R"({"version":1,"request_id":"r1","response":{"type":"peers","peers":[]}})"},
      {line("1", "r2", "bad", "peers"),
       R"({"version":1,"request_id":"r2","response":{"type":"error","code":"authentication_failed","message":"this terminal is not registered with the bridge"}})"},
      {line("1", "r3", "bad", "identify"),
       R"({"version":1,"request_id":"r3","response":{"type":"identified","endpoint":"w-0123456789abcdef0123456789abcdef.sock"}})"},
      // The version comes first: nothing else is looked at.
      {line("2", "r4", "bad", "identify"),
       R"({"version":1,"request_id":"r4","response":{"type":"error","code":"unsupported_version","message":"unsupported bridge protocol version 2"}})"},
      {line("0", "", "good", "peers"),
       R"({"version":1,"request_id":"","response":{"type":"error","code":"unsupported_version","message":"unsupported bridge protocol version 0"}})"},
      {line("4294967295", "r\u00e9", "good", "peers"),
       R"({"version":1,"request_id":"ré","response":{"type":"error","code":"unsupported_version","message":"unsupported bridge protocol version 4294967295"}})"},
  };
  for (const auto& c : cases) {
    const LineTurn turn = answer_line(c.line, Transport::LocalSocket, serve);
    EXPECT_EQ(turn.reply_line, std::string(c.reply) + "\n") << c.line;
    EXPECT_TRUE(turn.keep_open);
  }
}

TEST(Envelope, ArrayFormAndUnknownKeys) {
  const LineTurn a = answer_line(R"([1,"a",["terminal-1","good"],["peers"]])"
                                 "\n",
                                 Transport::LocalSocket, serve);
  EXPECT_EQ(a.reply_line, R"({"version":1,"request_id":"a","response":{"type":"peers","peers":[]}})"
                          "\n");
  const LineTurn b = answer_line(
      R"({"x":1,"version":1,"request_id":"b","auth":{"peer_id":"terminal-1","token":"good","y":[]},"command":{"type":"peers"}})"
      "\n",
      Transport::LocalSocket, serve);
  EXPECT_EQ(b.reply_line, R"({"version":1,"request_id":"b","response":{"type":"peers","peers":[]}})"
                          "\n");
}

TEST(Envelope, UndecodableLines) {
  struct Case {
    std::string line;
    const char* message;  // the start of the error message
  };
  const Case cases[] = {
      {R"([1,"a",["terminal-1","good"]])"
       "\n",
       "request is not valid orchestration JSON: invalid length 3, expected struct WireRequest with 4 elements"},
      {R"([1,"a",["terminal-1","good"],["peers"],5])"
       "\n",
       "request is not valid orchestration JSON: invalid length 5"},
      {R"({"version":1,"request_id":"a","command":{"type":"identify"}})"
       "\n",
       "request is not valid orchestration JSON: missing field `auth`"},
      {line("-1", "a", "good", "peers"),
       "request is not valid orchestration JSON: invalid value: integer `-1`, expected u32"},
      {line("1.5", "a", "good", "peers"),
       "request is not valid orchestration JSON: invalid type: floating point `1.5`"},
      {line("\"1\"", "a", "good", "peers"), "request is not valid orchestration JSON: invalid type: string \"1\""},
      {line("4294967296", "a", "good", "peers"),
       "request is not valid orchestration JSON: invalid value: integer `4294967296`"},
      {"not json\n", "request is not valid orchestration JSON: "},
  };
  for (const auto& c : cases) {
    for (Transport t : {Transport::LocalSocket, Transport::LoopbackTcp}) {
      const LineTurn turn = answer_line(c.line, t, serve);
      auto reply = decode_line<WireReply>(turn.reply_line);
      ASSERT_TRUE(reply) << turn.reply_line;
      EXPECT_EQ(reply->version, 1u);
      EXPECT_EQ(reply->request_id, "");
      const auto* e = reply->response.get_if<WireResponse::Error>();
      ASSERT_TRUE(e) << turn.reply_line;
      EXPECT_EQ(e->code, ErrorCode::InvalidRequest);
      EXPECT_TRUE(e->message.starts_with(c.message)) << e->message;
      // The local socket serves the next line; loopback TCP closes.
      EXPECT_EQ(turn.keep_open, t == Transport::LocalSocket) << c.line;
    }
  }
  // A line cut off without its newline is answered, then the connection closes.
  const LineTurn cut = answer_line(line("1", "a", "good", "peers").substr(0, 20), Transport::LocalSocket, serve);
  EXPECT_EQ(
      cut.reply_line,
      R"({"version":1,"request_id":"","response":{"type":"error","code":"invalid_request","message":"request frame is incomplete or exceeds the size limit"}})"
      "\n");
  EXPECT_FALSE(cut.keep_open);
}

TEST(Envelope, RequestIdComesBackUnchanged) {
  const std::string long_id(100000, 'z');
  const LineTurn turn = answer_line(line("1", long_id, "good", "peers"), Transport::LocalSocket, serve);
  auto reply = decode_line<WireReply>(turn.reply_line);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->request_id, long_id);
  const LineTurn escaped = answer_line(line("1", "a\\u0041\\n", "good", "peers"), Transport::LocalSocket, serve);
  EXPECT_TRUE(escaped.reply_line.starts_with(R"({"version":1,"request_id":"aA\n",)")) << escaped.reply_line;
}

// Several requests on one connection, fed in arbitrary chunks, are answered
// in order; a bad line between them does not stop the next.
TEST(Connection, SeveralRequestsInTurn) {
  const std::string stream = line("1", "one", "good", "peers") + "{oops}\n" + line("1", "three", "bad", "peers") +
                             line("1", "four", "good", "identify");
  for (size_t chunk : {1u, 7u, 8192u}) {
    LineReader reader(limits::kRequestLineBytes);
    std::vector<std::string> ids;
    bool open = true;
    for (size_t at = 0; at < stream.size() && open; at += chunk) {
      reader.feed(std::string_view(stream).substr(at, chunk));
      while (auto l = reader.next_line()) {
        const LineTurn turn = answer_line(*l, Transport::LocalSocket, serve);
        auto reply = decode_line<WireReply>(turn.reply_line);
        ASSERT_TRUE(reply);
        ids.push_back(reply->request_id + ":" + std::string(reply->response.name()));
        open = turn.keep_open;
      }
    }
    EXPECT_FALSE(reader.finish());
    EXPECT_EQ(ids, (std::vector<std::string>{"one:peers", ":error", "three:error", "four:identified"})) << chunk;
  }
}

TEST(Connection, LineLimits) {
  // A line of exactly the limit is whole; one byte more is cut at the limit
  // and what follows is no longer a request.
  const std::string head = R"({"version":1,"request_id":")";
  const std::string tail = R"(","auth":["terminal-1","good"],"command":["peers"]})"
                           "\n";
  const size_t limit = limits::kRequestLineBytes;
  const std::string exact = head + std::string(limit - head.size() - tail.size(), 'x') + tail;
  const std::string over = head + std::string(limit + 1 - head.size() - tail.size(), 'x') + tail;

  LineReader reader(limit);
  reader.feed(exact);
  reader.feed(over);
  auto first = reader.next_line();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size(), limit);
  const LineTurn ok = answer_line(*first, Transport::LocalSocket, serve);
  EXPECT_TRUE(ok.keep_open);
  EXPECT_NE(ok.reply_line.find("\"peers\":[]"), std::string::npos);

  auto second = reader.next_line();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->size(), limit);
  EXPECT_NE(second->back(), '\n');
  const LineTurn cut = answer_line(*second, Transport::LocalSocket, serve);
  EXPECT_FALSE(cut.keep_open);
  EXPECT_NE(cut.reply_line.find("request frame is incomplete or exceeds the size limit"), std::string::npos);
  EXPECT_EQ(reader.pending(), 1u);  // the last newline, never served: the connection closed
}

TEST(Connection, EndOfInput) {
  LineReader reader(64);
  EXPECT_FALSE(reader.next_line());
  EXPECT_FALSE(reader.finish());  // nothing read: no reply at all
  reader.feed("abc");
  EXPECT_FALSE(reader.next_line());
  EXPECT_EQ(reader.finish(), "abc");  // a line without its newline
  EXPECT_FALSE(reader.finish());
  reader.feed("x\ny");
  EXPECT_EQ(reader.finish(), "x\n");
  EXPECT_EQ(reader.finish(), "y");
}

TEST(ToolSide, ReadsTheReplyLine) {
  auto ok = read_reply_line(R"({"version":7,"request_id":"other","response":["url_opened"]})"
                            "\n");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->response.kind(), ResponseKind::UrlOpened);
  const struct {
    std::string line;
    Error::Kind kind;
    std::string text;
  } failures[] = {
      {R"({"version":1,"request_id":"a","response":{"type":"url_opened"}})", Error::Kind::ReplyCut,
       "bridge reply was not valid: the bridge closed the connection"},
      {"", Error::Kind::ReplyCut, "bridge reply was not valid: the bridge closed the connection"},
      {R"({"version":1,"request_id":"a"})"
       "\n",
       Error::Kind::ReplyNotValid,
       "bridge reply was not valid: request is not valid orchestration JSON: missing field `response` at line 1 "
       "column 30"},
      {std::string(limits::kReplyLineBytes, ' '), Error::Kind::ReplyNotValid,
       "bridge reply was not valid: request frame is incomplete or exceeds the size limit"},
  };
  for (const auto& f : failures) {
    auto got = read_reply_line(f.line);
    ASSERT_FALSE(got) << f.line;
    EXPECT_EQ(got.error().kind(), f.kind) << f.line;
    EXPECT_EQ(got.error().text(), f.text);
  }
  auto cut = read_reply_line(std::string(limits::kReplyLineBytes, ' '));
  ASSERT_FALSE(cut);
  ASSERT_TRUE(cut.error().frame());
  EXPECT_EQ(cut.error().frame()->kind, FrameError::Kind::Frame);
}

TEST(BusyRetry, WaitsThenTakesTheThirdAnswer) {
  const WireResponse ok = WireResponse::Peers{};
  EXPECT_TRUE(is_busy(busy()));
  EXPECT_FALSE(is_busy(error(ErrorCode::Conflict, "the bridge is busy")));
  EXPECT_FALSE(is_busy(error(ErrorCode::Internal, std::string(kBusyMessage))));
  EXPECT_FALSE(is_busy(ok));

  BusyRetry first_ok;
  EXPECT_EQ(first_ok.after(ok), std::nullopt);

  BusyRetry twice;
  EXPECT_EQ(twice.after(busy()), 200ms);
  EXPECT_EQ(twice.after(busy()), 1000ms);
  EXPECT_EQ(twice.after(busy()), std::nullopt);  // shown as the error it is
  EXPECT_EQ(twice.answers(), 3);

  BusyRetry once;
  EXPECT_EQ(once.after(busy()), 200ms);
  EXPECT_EQ(once.after(ok), std::nullopt);
}

TEST(RequestIds, DistinctAcrossThreads) {
  RequestIds ids(4242);
  EXPECT_EQ(ids.next(), "cli-4242-1");
  EXPECT_EQ(ids.next(), "cli-4242-2");
  std::vector<std::string> seen[4];
  std::vector<std::thread> threads;
  for (auto& s : seen) {
    threads.emplace_back([&ids, &s] {
      for (int k = 0; k < 500; ++k) s.push_back(ids.next());
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> all;
  for (const auto& s : seen) all.insert(s.begin(), s.end());
  EXPECT_EQ(all.size(), 2000u);
  EXPECT_TRUE(all.count("cli-4242-2002"));
}

}  // namespace
}  // namespace bridge_wire

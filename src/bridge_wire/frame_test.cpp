#include "bridge_wire/frame.h"

#include <gtest/gtest.h>

#include <string>

#include "bridge_wire/error_code.h"
#include "bridge_wire/testing/test_util.h"

namespace bridge_wire {
namespace {

using testing::read_error;

const std::string kIdentify =
    R"({"version":1,"request_id":"r","auth":{"peer_id":"","token":""},"command":{"type":"identify"}})";

// A request line of exactly `size` bytes, newline included, padded inside
// the request id.
std::string request_line_of(size_t size) {
  const std::string head = R"({"version":1,"request_id":")";
  const std::string tail = R"(","auth":{"peer_id":"p","token":"t"},"command":{"type":"peers"}})"
                           "\n";
  return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

std::string reply_line_of(size_t size) {
  const std::string head = R"({"version":1,"request_id":"r","response":{"type":"screen","text":")";
  const std::string tail = "\"}}\n";
  return head + std::string(size - head.size() - tail.size(), 'y') + tail;
}

TEST(LineCodec, RequestLineLimit) {
  const std::string at_limit = request_line_of(limits::kRequestLineBytes);
  ASSERT_EQ(at_limit.size(), 2'097'152u);
  auto ok = decode_line<WireRequest>(at_limit);
  ASSERT_TRUE(ok) << ok.error().text();
  EXPECT_GT(ok->request_id.size(), 2'000'000u);

  auto over = decode_line<WireRequest>(request_line_of(limits::kRequestLineBytes + 1));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind, FrameError::Kind::Frame);
  EXPECT_EQ(over.error().text(), "request frame is incomplete or exceeds the size limit");
}

TEST(LineCodec, ReplyLineLimit) {
  const std::string at_limit = reply_line_of(limits::kReplyLineBytes);
  ASSERT_EQ(at_limit.size(), 16'777'216u);
  auto ok = decode_line<WireReply>(at_limit);
  ASSERT_TRUE(ok) << ok.error().text();
  // A request line that long is refused: the limit belongs to the record.
  EXPECT_FALSE(decode_line<WireRequest>(request_line_of(limits::kReplyLineBytes)));
  auto over = decode_line<WireReply>(reply_line_of(limits::kReplyLineBytes + 1));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind, FrameError::Kind::Frame);
}

TEST(LineCodec, FramesAndBodies) {
  struct Case {
    std::string line;
    FrameError::Kind kind;
  };
  const Case cases[] = {
      {"", FrameError::Kind::Frame},
      {kIdentify, FrameError::Kind::Frame},  // complete JSON, no newline
      {"\n", FrameError::Kind::Json},
      {"   \n", FrameError::Kind::Json},
      {kIdentify + " x\n", FrameError::Kind::Json},
      {kIdentify + kIdentify + "\n", FrameError::Kind::Json},
      {"[1,2,3,4]\n", FrameError::Kind::Json},
      {"\"identify\"\n", FrameError::Kind::Json},
  };
  for (const auto& c : cases) {
    auto r = decode_line<WireRequest>(c.line);
    ASSERT_FALSE(r) << c.line;
    EXPECT_EQ(r.error().kind, c.kind) << c.line;
  }
  for (const std::string& line : {kIdentify + "\n", kIdentify + "\r\n", "  " + kIdentify + " \t \n"}) {
    EXPECT_TRUE(decode_line<WireRequest>(line)) << line;
  }
}

TEST(LineCodec, JsonCaseCarriesTheReadersMessage) {
  auto r = decode_line<WireRequest>("{\"version\":1}\n");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(),
            "request is not valid orchestration JSON: missing field `request_id` at line 1 column 13");
  auto empty = decode_line<WireRequest>("\n");
  ASSERT_FALSE(empty);
  EXPECT_TRUE(empty.error().text().starts_with("request is not valid orchestration JSON: ")) << empty.error().text();
}

TEST(LineCodec, NestingDepth) {
  // The request object is the first level; an unknown member holds the rest.
  auto nested = [](int levels) {
    std::string extra =
        std::string(static_cast<size_t>(levels - 1), '[') + std::string(static_cast<size_t>(levels - 1), ']');
    return R"({"version":1,"request_id":"r","auth":["p","t"],"command":{"type":"peers"},"x":)" + extra + "}\n";
  };
  auto at_limit = decode_line<WireRequest>(nested(127));
  EXPECT_TRUE(at_limit) << at_limit.error().text();
  auto over = decode_line<WireRequest>(nested(128));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind, FrameError::Kind::Json);
}

TEST(LineCodec, EncodeIsCompactWithOneNewline) {
  const WireRequest r{1, "a\nb", {"terminal-1", "tok"}, WireCommand::Peers{}};
  const std::string line = encode_line(r);
  EXPECT_EQ(
      line,
      R"({"version":1,"request_id":"a\nb","auth":{"peer_id":"terminal-1","token":"tok"},"command":{"type":"peers"}})"
      "\n");
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  auto back = decode_line<WireRequest>(line);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, r);
}

TEST(ErrorCodes, ReadAndWrite) {
  const char* names[] = {"unsupported_version",
                         "authentication_failed",
                         "forbidden",
                         "invalid_request",
                         "not_found",
                         "conflict",
                         "internal",
                         "held"};
  for (int k = 0; k < 8; ++k) {
    const std::string quoted = std::string("\"") + names[k] + "\"";
    auto code = json::read<ErrorCode>(quoted);
    ASSERT_TRUE(code) << quoted;
    EXPECT_EQ(static_cast<int>(*code), k);
    EXPECT_EQ(json::write(*code), quoted);
  }
  EXPECT_EQ(json::read<ErrorCode>(R"({"conflict":null})"), ErrorCode::Conflict);
  EXPECT_EQ(json::read<ErrorCode>(R"({"not_found":{}})"), ErrorCode::NotFound);
  EXPECT_EQ(json::write(*json::read<ErrorCode>(R"({"conflict":null})")), "\"conflict\"");

  EXPECT_EQ(read_error<ErrorCode>("\"Conflict\""),
            "unknown variant `Conflict`, expected one of `unsupported_version`, `authentication_failed`, "
            "`forbidden`, `invalid_request`, `not_found`, `conflict`, `internal`, `held`");
  EXPECT_EQ(read_error<ErrorCode>("3"), "invalid type: integer `3`, expected enum ErrorCode");
  EXPECT_EQ(read_error<ErrorCode>(R"({"conflict":1})"), "invalid type: integer `1`, expected unit variant");
  EXPECT_EQ(read_error<ErrorCode>(R"({"conflict":null,"internal":null})"),
            "invalid type: map, expected enum ErrorCode");
}

}  // namespace
}  // namespace bridge_wire

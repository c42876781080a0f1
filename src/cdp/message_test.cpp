#include "cdp/message.h"

#include <gtest/gtest.h>

#include "cdp/http_answer.h"
#include "cdp/testing/browser_fixture.h"

namespace cdp {
namespace {

std::string line_of(std::string_view text) {
  auto incoming = message::classify(text);
  if (!incoming) return "error: " + incoming.error().text;
  if (auto* line = std::get_if<message::Line>(&*incoming)) return line->text;
  if (auto* dialog = std::get_if<message::Dialog>(&*incoming)) return "dialog line: " + dialog->line;
  if (std::holds_alternative<message::Reply>(*incoming)) return "reply";
  return "event";
}

TEST(DevtoolsMessage, TextsAreToldApart) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {R"({"id":1,"result":{}})", "reply"},
      {R"({"id":1,"error":{"message":"x"}})", "reply"},
      {R"({"method":"Page.loadEventFired","params":{}})", "event"},
      {R"({"method":null})", "event"},
      {R"({"method":"Runtime.consoleAPICalled","params":{"type":"log","args":[{"type":"string","value":"a"},)"
       R"({"type":"number","value":5},{"type":"object","description":"Object"}]}})",
       "log: a 5 Object"},
      {R"({"method":"Runtime.consoleAPICalled","params":{"type":"warning"}})", "warning: "},
      {R"({"method":"Runtime.consoleAPICalled","params":{"args":[{"type":"undefined"},{"value":null},)"
       R"({"value":{"k":[1,true]}},{"value":"q\"uote"}]}})",
       R"(log: undefined undefined {"k":[1,true]} q"uote)"},
      {R"({"method":"Runtime.consoleAPICalled"})", "log: "},
      {R"({"method":"Runtime.exceptionThrown","params":{"exceptionDetails":{"text":"Uncaught",)"
       R"("exception":{"description":"Error: x"}}}})",
       "exception: Error: x"},
      {R"({"method":"Runtime.exceptionThrown","params":{"exceptionDetails":{"text":"Uncaught"}}})",
       "exception: Uncaught"},
      {R"({"method":"Runtime.exceptionThrown","params":{}})", "exception: exception"},
      {R"({"method":"Page.javascriptDialogOpening","params":{"type":"prompt","message":"name?"}})",
       "dialog line: dialog (prompt): name?"},
      {R"({"method":"Page.javascriptDialogOpening","params":7})", "dialog line: dialog (alert): "},
      {R"([1,2])", "error: a DevTools message is not an object"},
  };
  for (const Case& c : cases) EXPECT_EQ(line_of(c.text), c.expected) << c.text;
  EXPECT_TRUE(line_of("{not json").starts_with("error: ")) << line_of("{not json");
  EXPECT_TRUE(line_of("\"\xff\"").starts_with("error: "));
}

TEST(DevtoolsMessage, OnlyNonNegativeIntegerIdsMatch) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> id;
  };
  const Case cases[] = {
      {R"({"id":3})", 3},         {R"({"id":0})", 0},     {R"({"id":-3})", std::nullopt},
      {R"({"id":3.0})", std::nullopt}, {R"({"id":"3"})", std::nullopt}, {R"({})", std::nullopt},
      {R"({"id":18446744073709551615})", 18446744073709551615u},
  };
  for (const Case& c : cases) EXPECT_EQ(message::reply_id(json::parse_tree(c.text).value()), c.id) << c.text;
}

TEST(DevtoolsMessage, EvaluatedValuesAsText) {
  struct Case {
    const char* result;
    Result<std::string> expected;
  };
  const Case cases[] = {
      {R"({"result":{"type":"string","value":"hi"}})", "hi"},
      {R"({"result":{"type":"object","value":{"a":[1,2]}}})", R"({"a":[1,2]})"},
      {R"({"result":{"type":"undefined"}})", ""},
      {R"({"result":{"type":"boolean","value":true}})", "true"},
      {R"({"result":{"type":"number","value":2.5}})", "2.5"},
      {R"({})", ""},
      {R"({"exceptionDetails":{"text":"Uncaught","exception":{"description":"Error: no"}}})",
       std::unexpected(CdpError::script("Error: no"))},
      {R"j({"exceptionDetails":{"text":"Uncaught (in promise)"}})j", std::unexpected(CdpError::script("Uncaught (in promise)"))},
      {R"({"exceptionDetails":{}})", std::unexpected(CdpError::script("an exception"))},
  };
  for (const Case& c : cases) EXPECT_EQ(message::evaluated(json::parse_tree(c.result).value()), c.expected) << c.result;
}

TEST(DevtoolsMessage, CommandsKeepTheirOrder) {
  json::Tree params = json::Tree::object();
  params["z"] = 1;
  params["a"] = "b";
  EXPECT_EQ(message::command(7, "Do.it", params), R"({"id":7,"method":"Do.it","params":{"z":1,"a":"b"}})");
  EXPECT_EQ(message::command(8, "Do.it", json::Tree(nullptr)), R"({"id":8,"method":"Do.it","params":{}})");
}

TEST(DevtoolsMessage, OnlyALoopbackDebuggerAddressOnThePortIsFollowed) {
  struct Case {
    const char* body;
    Result<std::string> expected;
  };
  const Case cases[] = {
      {R"({"webSocketDebuggerUrl":"ws://127.0.0.1:9222/devtools/browser/ab"})", "ws://127.0.0.1:9222/devtools/browser/ab"},
      {R"({"Browser":"x"})", std::unexpected(CdpError::protocol("the browser has no DevTools address"))},
      {R"({"webSocketDebuggerUrl":5})", std::unexpected(CdpError::protocol("the browser has no DevTools address"))},
      {R"({"webSocketDebuggerUrl":"ws://10.0.0.1:9222/devtools/browser/ab"})",
       std::unexpected(CdpError::protocol(
           "the browser's DevTools address ws://10.0.0.1:9222/devtools/browser/ab is not on 127.0.0.1:9222"))},
      {R"({"webSocketDebuggerUrl":"ws://127.0.0.1:9223/devtools/browser/ab"})",
       std::unexpected(CdpError::protocol(
           "the browser's DevTools address ws://127.0.0.1:9223/devtools/browser/ab is not on 127.0.0.1:9222"))},
      {R"({"webSocketDebuggerUrl":"ws://127.0.0.1:92223/x"})",
       std::unexpected(CdpError::protocol("the browser's DevTools address ws://127.0.0.1:92223/x is not on 127.0.0.1:9222"))},
  };
  for (const Case& c : cases) EXPECT_EQ(message::debugger_address(c.body, 9222), c.expected) << c.body;
  EXPECT_FALSE(message::debugger_address("not json", 9222));
}

TEST(DevtoolsHttpAnswer, TheBodyIsWhatContentLengthSays) {
  struct Case {
    std::vector<std::string_view> pieces;
    Result<std::string> expected;
  };
  const std::string big_head = "HTTP/1.1 200 OK\r\nX: " + std::string(http::kMaxHead, 'x') + "\r\n\r\n";
  const Case cases[] = {
      {{"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"}, "hello"},
      {{"HTTP/1.1 200 OK\r\nCONTENT-length :  2 \r\n\r\nhello"}, "he"},
      {{"HTTP/1.1 200 OK\r\nContent-Length: 9\r\nContent-Length: 3\r\n\r\nhello"}, "hel"},
      {{"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nhello"}, ""},
      {{"HTTP/1.1 200 OK\r\nContent-Length: x5\r\n\r\nhello"}, ""},
      {{"HTTP/1.1 200 OK\nContent-Length: 2\n\nhello"}, "he"},
      {{"HTTP/1.1 200 OK\r\nConte", "nt-Length: 4\r", "\n\r\nhe", "ll", "o"}, "hell"},
      {{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello"},
       std::unexpected(CdpError::connection("the DevTools port's answer ended early"))},
      {{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n\xff\xfe"},
       std::unexpected(CdpError::protocol("bad answer from the DevTools port"))},
      {{big_head}, std::unexpected(CdpError::protocol("bad answer from the DevTools port"))},
      {{}, ""},
  };
  for (const Case& c : cases) {
    http::AnswerReader reader;
    Result<std::string> got;
    bool failed = false;
    for (std::string_view piece : c.pieces) {
      if (reader.done()) break;
      if (auto fed = reader.feed(piece); !fed) {
        got = std::unexpected(fed.error());
        failed = true;
        break;
      }
    }
    if (!failed) got = reader.finish();
    EXPECT_EQ(got, c.expected) << (c.pieces.empty() ? "" : c.pieces[0].substr(0, 60));
  }
}

TEST(DevtoolsHttpAnswer, BodiesAreCappedAt16MiB) {
  http::AnswerReader reader;
  ASSERT_TRUE(reader.feed("HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\n"));
  const std::string mib(1024 * 1024, 'a');
  for (int n = 0; n < 17 && !reader.done(); ++n) ASSERT_TRUE(reader.feed(mib));
  EXPECT_TRUE(reader.done());
  auto body = reader.finish();
  ASSERT_TRUE(body);
  EXPECT_EQ(body->size(), http::kMaxBody);
}

}  // namespace
}  // namespace cdp

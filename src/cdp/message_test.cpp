/*
 * Checks, with no browser running, how DevTools texts are written, told apart and read back, and
 * how a NUL-ended byte stream is cut into messages. The table tests pass each row through one
 * function and print the row's text on a mismatch. The pipe tests feed one stream to a FrameReader
 * in pieces of several sizes and then drain it with next(). The hint functions read from a
 * shortened text what would otherwise need the parsed reply.
 */
#include "cdp/message.h"

#include <gtest/gtest.h>

#include "cdp/pipe_frames.h"
#include "cdp/testing/browser_fixture.h"

namespace cdp {
namespace {

// Flattens a classify() result to one string so that a table row can name its outcome. Whatever is
// left after the other checks is reported as "event", so a new alternative in Incoming needs a
// branch here or it passes for an event.
std::string line_of(std::string_view text) {
  auto incoming = message::classify(text);
  if (!incoming) return "error: " + incoming.error().text;
  if (auto* line = std::get_if<message::Line>(&*incoming)) return line->text;
  if (auto* dialog = std::get_if<message::Dialog>(&*incoming)) return "dialog line: " + dialog->line;
  if (std::holds_alternative<message::Reply>(*incoming)) return "reply";
  return "event";
}

// The presence of the method key decides, not its value: {"method":null} is an event, and an error
// without a method is still a reply. A console call without a type reads as log, a dialog without
// one as alert. An exception line prefers the description, then the text.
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
  // The byte 0xFF is never valid UTF-8, and a bare JSON string is no object either, so an error is
  // due whichever check comes first.
  EXPECT_TRUE(line_of("\"\xff\"").starts_with("error: "));
}

// A fraction such as 3.0 does not match even though its value is whole; the largest 64-bit
// unsigned number still does.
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
    // A whole Result, so that rows expecting text and rows expecting a script error share one
    // comparison.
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

// Adding z before a shows that members keep their insertion order; a tree that sorted its keys
// would write a first.
TEST(DevtoolsMessage, CommandsKeepTheirOrder) {
  json::Tree params = json::Tree::object();
  params["z"] = 1;
  params["a"] = "b";
  EXPECT_EQ(message::command(7, "Do.it", params), R"({"id":7,"method":"Do.it","params":{"z":1,"a":"b"}})");
  EXPECT_EQ(message::command(8, "Do.it", json::Tree(nullptr)), R"({"id":8,"method":"Do.it","params":{}})");
}

TEST(DevtoolsMessage, SessionCommandsNameTheirSessionLast) {
  json::Tree params = json::Tree::object();
  params["a"] = 1;
  EXPECT_EQ(message::command(3, "Do.it", params, "S1"), R"({"id":3,"method":"Do.it","params":{"a":1},"sessionId":"S1"})");
  EXPECT_EQ(message::command(3, "Do.it", params, ""), R"({"id":3,"method":"Do.it","params":{"a":1}})");
}

// Every message ends at its NUL, however the stream is cut into reads.
TEST(DevtoolsPipeFrames, MessagesEndAtTheirNul) {
  using namespace std::string_literals;
  // The s suffix keeps the embedded NULs, where a plain literal would end at the first. Three
  // messages are ended, the third of them empty, and the 8 bytes of {"id":2, stay pending.
  const std::string stream = "{\"id\":1}\0{\"method\":\"x\"}\0\0{\"id\":2,"s;
  for (std::size_t cut = 1; cut <= stream.size(); ++cut) {
    pipe::FrameReader reader(1024);
    for (std::size_t at = 0; at < stream.size(); at += cut) reader.feed(std::string_view(stream).substr(at, cut));
    std::vector<std::string> texts;
    while (auto frame = reader.next()) {
      EXPECT_FALSE(frame->too_big);
      texts.push_back(frame->text);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{R"({"id":1})", R"({"method":"x"})", ""})) << cut;
    EXPECT_EQ(reader.pending(), 8u) << "the unended message waits";
  }
}

// A message past the limit is skipped, its two ends kept: they tell whose
// reply it was, and the next message reads as usual.
TEST(DevtoolsPipeFrames, AnOversizedMessageKeepsOnlyItsEnds) {
  using namespace std::string_literals;
  // The id stands at the front and the session at the back, with 5000 filler bytes between them,
  // so each hint depends on a different kept end.
  const std::string big = R"({"id":42,"result":{"data":")" + std::string(5000, 'x') + R"("},"sessionId":"AB12"})";
  // The last size delivers the big message and its NUL in a single read; the smaller ones spread
  // it over many.
  for (const std::size_t cut : {std::size_t{1}, std::size_t{7}, std::size_t{300}, big.size() + 1}) {
    pipe::FrameReader reader(1000);
    const std::string stream = big + "\0{\"id\":43}\0"s;
    for (std::size_t at = 0; at < stream.size(); at += cut) reader.feed(std::string_view(stream).substr(at, cut));
    // Checked before the first next(), so the skipped middle may not sit in the reader until it is
    // asked for.
    EXPECT_LE(reader.pending(), 2 * pipe::kKeptEnds);
    auto first = reader.next();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->too_big);
    EXPECT_LE(first->text.size(), 2 * pipe::kKeptEnds);
    EXPECT_EQ(pipe::id_hint(first->text), 42u) << cut;
    EXPECT_EQ(pipe::session_hint(first->text), "AB12") << cut;
    auto second = reader.next();
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->too_big);
    EXPECT_EQ(second->text, R"({"id":43})");
  }
}

// A hint is given only for a complete, plain value. In {"id":3 the number has no end, so more
// digits could have followed; a number too large for 64 bits, an empty session and one with a
// quote or space also give nothing.
TEST(DevtoolsPipeFrames, HintsReadOnlyWhatIsThere) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> id;
    std::optional<std::string> session;
  };
  const Case cases[] = {
      {R"({"id":7,"result":{},"sessionId":"S-1"})", 7, "S-1"},
      {R"({"id":7})", 7, std::nullopt},
      {R"({"method":"x","sessionId":""})", std::nullopt, std::nullopt},
      {R"({"id":-1,"sessionId":"a\"b"})", std::nullopt, std::nullopt},
      {R"({"id":1x})", std::nullopt, std::nullopt},
      {R"({"id":99999999999999999999999,"sessionId":"a b"})", std::nullopt, std::nullopt},
      {R"({"id":3)", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pipe::id_hint(c.text), c.id) << c.text;
    EXPECT_EQ(pipe::session_hint(c.text), c.session) << c.text;
  }
}

}  // namespace
}  // namespace cdp

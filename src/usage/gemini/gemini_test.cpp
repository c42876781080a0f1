/*
 * Feeds hand-written chat lines to a GeminiParser and checks which usage samples come out. reply()
 * builds one message, set_of() wraps messages in a "$set" line, and feed() or a direct
 * parser.line() call runs them through a parser and a ChatFile. The parser carries what it has
 * counted from line to line, so the order of the lines is part of what is tested. The last test
 * leaves the parser out and checks what ChatFile::at draws from a path and the disk around it.
 */
#include "usage/gemini/gemini.h"

#include <fmt/format.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/text/lines.h"
#include "test_support/test_support.h"

namespace usage::gemini {
namespace {

// An empty id leaves the "id" member out, so the parser has to know the reply by its content. The
// id is also written into the content, so replies with different ids differ there too. `tokens` is
// raw JSON and may be null; `extra` lands right after it and must bring its own leading comma.
std::string reply(std::string_view id, std::string_view tokens, std::string_view extra = "") {
  std::string id_member = id.empty() ? "" : fmt::format(R"("id":"{}",)", id);
  return fmt::format(R"({{{}"timestamp":"2025-06-01T12:34:56.789Z","type":"gemini","content":"hi {}",)"
                     R"("model":"gemini-2.5-pro","tokens":{}{}}})",
                     id_member, id, tokens, extra);
}

std::string set_of(const std::vector<std::string>& messages) {
  std::string list;
  for (const std::string& m : messages) list += (list.empty() ? "" : ",") + m;
  return fmt::format(R"({{"$set":{{"messages":[{}],"lastUpdated":"2025-06-01T12:40:00Z"}}}})", list);
}

// These counts give input 100 + 5 - 30 = 75, output 20 + 7 = 27, cache read 30, reasoning 7 and a
// context of 100 + 5 = 105. The thoughts show up twice, inside output and as reasoning.
constexpr std::string_view kCounts = R"({"input":100,"cached":30,"tool":5,"output":20,"thoughts":7,"total":162})";

// One line per sample: key, session, counts and the rest that varies.
std::vector<std::string> feed(GeminiParser& parser, ChatFile& chat, const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    for (const Record& r : parser.line(chat, line)) {
      // Dereferenced without a check: the parser promises nothing but samples, so get() has one to
      // point at.
      const UsageSample& s = *r.get<UsageSample>();
      const Tokens& t = s.tokens;
      // An absent context and one of 0 both print as 0, so these strings can't tell the two apart.
      out.push_back(fmt::format("{} [{}] {}/{}/{}/{}/{} ctx {}", s.detail.key, s.session, t.input, t.output,
                                t.cache_read, t.cache_write, t.reasoning, s.detail.context_tokens.value_or(0)));
    }
  }
  return out;
}

struct Case {
  std::string name;
  std::vector<std::string> lines;
  std::vector<std::string> samples;
};

// Two cases are worth tracing. With m1 before and after a header naming "other", the session part
// of the digest changes, so the same id counts twice. With input 10, tool 5 and cached 30, 15 - 30
// would fall below zero, so input comes out as 0 while the context stays 15.
TEST(GeminiParser, CountsEachReplyOnceHoweverOftenTheFileStatesIt) {
  const std::string user = R"({"id":"u1","timestamp":"2025-06-01T12:34:00Z","type":"user","content":"hello"})";
  const Case cases[] = {
      {"a reply on its own line and again in a $set list is one sample",
       {R"({"sessionId":"abc","projectHash":"h"})", user, reply("m1", kCounts), set_of({user, reply("m1", kCounts)})},
       {"gm:abc:m1 [abc] 75/27/30/0/7 ctx 105"}},
      {"the header's session id replaces the file name's",
       {reply("m1", kCounts), R"({"sessionId":"other"})", reply("m1", kCounts)},
       {"gm:file:m1 [file] 75/27/30/0/7 ctx 105", "gm:other:m1 [other] 75/27/30/0/7 ctx 105"}},
      {"a reply without an id counts once, not again at every restatement",
       {reply("", kCounts, R"(,"toolCalls":[{"id":"t1","status":"executing"}])"), set_of({user, reply("", kCounts)}),
        set_of({user, reply("", kCounts, R"(,"toolCalls":[{"id":"t1","status":"success","result":[]}])")})},
       {" [file] 75/27/30/0/7 ctx 105"}},
      {"two replies without ids but with other content are two samples",
       {reply("", kCounts), reply("", R"({"input":1,"output":1})")},
       {" [file] 75/27/30/0/7 ctx 105", " [file] 1/1/0/0/0 ctx 1"}},
      {"a reply counts when its counts first come, with those counts",
       {R"({"id":"m1","type":"gemini","content":"streaming"})", reply("m1", R"({"input":9,"output":1})"),
        reply("m1", R"({"input":99,"output":11})")},
       {"gm:file:m1 [file] 9/1/0/0/0 ctx 9"}},
      {"more cached than prompt gives no negative count; zero counts still a sample",
       {reply("m1", R"({"input":10,"cached":30,"tool":5})"), reply("m2", "{}"), reply("m3", "null")},
       {"gm:file:m1 [file] 0/0/30/0/0 ctx 15", "gm:file:m2 [file] 0/0/0/0/0 ctx 0",
        "gm:file:m3 [file] 0/0/0/0/0 ctx 0"}},
      {"other messages, a $set without a list, broken and deep lines yield nothing",
       {user, R"({"id":"x","type":"info","tokens":{"input":5}})",
        R"({"$set":{"messages":{"a":1}},"type":"gemini","tokens":{"input":5}})", reply("m1", kCounts).substr(0, 60),
        std::string(300, '[') + std::string(300, ']'), R"([{"type":"gemini","tokens":{}}])"},
       {}},
  };
  for (const Case& c : cases) {
    // Parser and chat are new for each case: digests or a header's session id left over from one
    // case would change what the next one counts.
    GeminiParser parser;
    ChatFile chat{.session = "file"};
    EXPECT_EQ(feed(parser, chat, c.lines), c.samples) << c.name;
  }
}

// Gemini CLI writes a reply first without its tool calls, then again as
// each is scheduled and as it ends: the tool calls come in a sample of their
// own with no tokens, once per new tool call.
TEST(GeminiParser, ToolCallsWrittenAfterTheReplyAreReportedWithoutTokens) {
  const std::string scheduled = R"(,"toolCalls":[{"id":"t1","status":"scheduled"}])";
  const std::string done = R"(,"toolCalls":[{"id":"t1","status":"success"}])";
  const std::string two = R"(,"toolCalls":[{"id":"t1","status":"success"},{"id":"t2","status":"scheduled"}])";
  GeminiParser parser;
  ChatFile chat{.session = "s"};
  std::vector<UsageSample> got;
  // Five lines, three samples: the bare reply, the first copy with t1 and the first copy with t2.
  // The copy where t1 turns to success and the last restatement hold no further call, so they give
  // nothing.
  for (const std::string& line : {reply("m1", kCounts), reply("m1", kCounts, scheduled), reply("m1", kCounts, done),
                                  set_of({reply("m1", kCounts, two)}), reply("m1", kCounts, two)}) {
    for (const Record& r : parser.line(chat, line)) got.push_back(*r.get<UsageSample>());
  }
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].tokens, (Tokens{75, 27, 30, 0, 7}));
  EXPECT_EQ(got[0].detail.tool_calls, std::nullopt);
  // Zero tokens here keep a sum over the samples from counting the reply again; its full counts
  // still travel in detail.absolute.
  for (size_t i : {1u, 2u}) {
    EXPECT_EQ(got[i].detail.key, "gm:s:m1");
    EXPECT_EQ(got[i].tokens, Tokens{});
    EXPECT_EQ(got[i].detail.absolute, (Tokens{75, 27, 30, 0, 7}));
  }
  // The number is the reply's running count, not the increase: the last sample says 2 although
  // only t2 is new.
  EXPECT_EQ(got[1].detail.tool_calls, 1u);
  EXPECT_EQ(got[2].detail.tool_calls, 2u);

  // A reply counted in a state kept before the tool calls were: its
  // copies add nothing.
  GeminiParser older;
  // `seen` gets the digest while `tools` gets no entry. The session must be the chat's own "s", or
  // the digest would differ and the reply would count as new.
  older.seen.insert(reply_digest("s", "m1"));
  EXPECT_TRUE(older.line(chat, reply("m1", kCounts, two)).empty());
}

TEST(GeminiParser, ARewrittenChatFileCountsEachReplyOnce) {
  test_support::TempDir home;
  const auto project = home / ".gemini/tmp/5f2a/";
  const auto path = project / "chats/session-abc.jsonl";
  test_support::write_file(project / ".project_root", "/home/u/proj\n");
  test_support::write_file(path, R"({"sessionId":"abc"})"
                                 "\n" +
                                     reply("m1", kCounts) + "\n");

  GeminiParser parser;
  // Each read starts from a new ChatFile while the parser is captured by reference and keeps its
  // digests, so the parser alone can hold back m1 on the second read.
  auto read_whole = [&] {
    ChatFile chat = ChatFile::at(path);
    std::vector<UsageSample> out;
    const std::string bytes = test_support::read_text(path);
    for (std::string_view line : text::lines(bytes)) {
      for (Record& r : parser.line(chat, line)) out.push_back(*r.get<UsageSample>());
    }
    return out;
  };
  const std::vector<UsageSample> first = read_whole();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].agent, Agent::GeminiCli);
  EXPECT_EQ(first[0].session, "abc");
  EXPECT_EQ(first[0].project, "/home/u/proj");
  EXPECT_EQ(first[0].model, "gemini-2.5-pro");
  // The reply's "timestamp" in milliseconds since the Unix epoch; its fraction .789 survives as
  // the last three digits.
  EXPECT_EQ(first[0].at_ms, 1748781296789);
  EXPECT_EQ(first[0].detail.absolute, first[0].tokens);
  EXPECT_EQ(first[0].detail.tool_calls, std::nullopt);

  // The agent rewrites the whole file: the old reply restated, one new one.
  test_support::write_file(path, R"({"sessionId":"abc"})"
                                 "\n" +
                                     set_of({reply("m1", kCounts), reply("m2", kCounts, R"(,"toolCalls":[{},{}])")}) +
                                     "\n");
  const std::vector<UsageSample> second = read_whole();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].detail.key, "gm:abc:m2");
  // Both calls are empty objects, so a call counts without an id or status. m2 is new, so its
  // tokens and tool calls come in one sample.
  EXPECT_EQ(second[0].detail.tool_calls, 2u);
  EXPECT_EQ(parser.seen.size(), 2u);
  EXPECT_TRUE(parser.seen.contains(reply_digest("abc", "m1")));
}

TEST(GeminiParser, OneReplyIdInTwoChatsIsTwoReplies) {
  GeminiParser parser;
  ChatFile first{.session = "a"};
  ChatFile second{.session = "b"};
  EXPECT_EQ(parser.line(first, reply("m1", kCounts)).size(), 1u);
  EXPECT_EQ(parser.line(second, reply("m1", kCounts)).size(), 1u);
  EXPECT_EQ(parser.line(second, reply("m1", kCounts)).size(), 0u);
  // Valid JSON padded with blanks: only its length keeps it out.
  std::string line = reply("m2", kCounts);
  // That is 67,108,865 bytes, one more than 64 MiB. The reply isn't remembered either, so `seen`
  // stays at the two m1 digests.
  line.resize((size_t{64} << 20) + 1, ' ');
  EXPECT_TRUE(parser.line(first, line).empty());
  EXPECT_EQ(parser.seen.size(), 2u);
}

TEST(ChatFile, TakesTheSessionFromTheNameAndTheProjectBesideTheChatsFolder) {
  test_support::TempDir home;
  // Blanks and line ends around the path are trimmed. The second file holds nothing else, which
  // must read as no project rather than an empty one.
  test_support::write_file(home / "p/.project_root", "  /home/u/proj \n");
  test_support::write_file(home / "blank/.project_root", " \n");
  struct At {
    std::string path;
    std::optional<std::string> session;
    std::optional<std::string> project;
  };
  // The "session-" prefix goes even when doubled, but just the last extension does, so
  // ".jsonl.zst" leaves "abc.jsonl". A leading dot starts no extension, which keeps ".hidden"
  // whole. A name with a byte that isn't UTF-8 gives no session, yet the project is still found.
  // Without a "chats" folder, the .project_root right beside the chat file is not taken.
  const At cases[] = {
      {"p/chats/session-abc.jsonl", "abc", "/home/u/proj"},
      {"p/chats/session-session-x.jsonl", "x", "/home/u/proj"},
      {"p/chats/session-abc.jsonl.zst", "abc.jsonl", "/home/u/proj"},
      {"p/chats/notes", "notes", "/home/u/proj"},
      {"p/chats/.hidden", ".hidden", "/home/u/proj"},
      {"p/chats/session-.jsonl", "", "/home/u/proj"},
      {"p/session-abc.jsonl", "abc", std::nullopt},
      {"blank/chats/session-abc.jsonl", "abc", std::nullopt},
      {"missing/chats/session-abc.jsonl", "abc", std::nullopt},
      {"p/chats/session-\xff.jsonl", std::nullopt, "/home/u/proj"},
  };
  for (const At& c : cases) {
    const ChatFile chat = ChatFile::at(home / c.path);
    EXPECT_EQ(chat.session, c.session) << c.path;
    EXPECT_EQ(chat.project, c.project) << c.path;
  }
  // A trailing slash leaves the path without a file name, so the session is absent, unlike
  // "session-.jsonl", whose session is present but empty.
  EXPECT_EQ(ChatFile::at(home / "p/chats/").session, std::nullopt);
}

}  // namespace
}  // namespace usage::gemini

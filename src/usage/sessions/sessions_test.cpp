/*
 * Runs the session finder on transcripts written to temporary folders and on recorded agent homes,
 * then checks its text helpers and the filter by themselves. The small helpers write a file with a
 * chosen age, build one Claude line and reduce rows to their ids. Expected orders rest on the age
 * ranks, not on the order in which files are written.
 */
#include "usage/sessions/sessions.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "test_support/test_support.h"

namespace usage::sessions {
namespace {

namespace fs = std::filesystem;

// A transcript written with a chosen modification time (seconds after a
// fixed base), so "newest first" does not depend on how fast the test runs.
void transcript(const fs::path& path, const std::string& lines, int age_rank) {
  test_support::write_file(path, lines);
  const auto base = fs::file_time_type::clock::now() - std::chrono::hours(1);
  // The rank is subtracted in seconds, so rank 1 sorts ahead of rank 30.
  fs::last_write_time(path, base - std::chrono::seconds(age_rank));
}

// Doubled braces are fmt's way to write one literal brace. The arguments go into the JSON
// unescaped, so a caller must escape backslashes and line breaks itself.
std::string claude_line(const std::string& session, const std::string& cwd, const std::string& prompt) {
  return fmt::format(R"({{"type":"user","sessionId":"{}","cwd":"{}","message":{{"role":"user","content":"{}"}}}})",
                     session, cwd, prompt) +
         "\n";
}

std::vector<std::string> ids(const std::vector<SessionSummary>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.id);
  return out;
}

TEST(SessionFinder, ClaudeSessionsOfTheProjectNewestFirstOncePerId) {
  test_support::TempDir home;
  const fs::path root = home / "claude/projects";
  // Two files hold session "a": only the newer gives a row. Its folder ends in a slash, which
  // still matches and is kept as written in the row.
  transcript(root / "-p/a-old.jsonl", claude_line("a", "/work/p", "old prompt"), 30);
  transcript(root / "-p/a-new.jsonl", claude_line("a", "/work/p/", "new prompt"), 1);
  // The first line gives the id and folder, but its prompt starts with "<" and is refused. Reading
  // goes on to the second line, whose two texts join as "second part".
  transcript(root / "-p/b.jsonl",
             R"({"type":"user","sessionId":"b","cwd":"/work/p","message":{"content":"<command-name>x</command-name>"}})"
             "\n" R"({"type":"user","message":{"content":[{"type":"text","text":"second"},{"text":"part"}]}})" "\n",
             2);
  // JSON turns each double backslash into one, so the folder reads \work\p and matches /work/p.
  // With no user line, the row's prompt stays empty.
  transcript(root / "-p/c.jsonl", R"({"type":"summary","sessionId":"c","cwd":"\\work\\p"})" "\n", 3);
  // This file and the next two must stay out, each for its own reason: a folder in other case, an
  // extension in capitals, and a name with nothing before the dot.
  transcript(root / "-q/d.jsonl", claude_line("d", "/work/P", "case differs"), 4);
  transcript(root / "-p/e.JSONL", claude_line("e", "/work/p", "upper extension"), 5);
  transcript(root / "-p/.jsonl", claude_line("f", "/work/p", "no name"), 6);
  // Folder 6 is the deepest one entered, so "g" is listed; folder 7 below it is not opened, which
  // leaves out "h".
  transcript(root / "1/2/3/4/5/6/g.jsonl", claude_line("g", "/work/p", "six deep"), 7);
  transcript(root / "1/2/3/4/5/6/7/h.jsonl", claude_line("h", "/work/p", "seven deep"), 8);
  transcript(home / "elsewhere/i.jsonl", claude_line("i", "/work/p", "behind a link"), 9);
  // Session "i" can be reached from the root only through this link, so its absence shows that
  // linked folders are not entered.
  fs::create_directory_symlink(home / "elsewhere", root / "link");
  // This one line is longer than the part of a file that is read. It is cut off, does not parse,
  // and the session line after it is never seen.
  const std::string pad = R"({"type":"x","pad":")" + std::string(kHeadBytes, 'x') + "\"}\n";
  transcript(root / "-p/j.jsonl", pad + claude_line("j", "/work/p", "too far down"), 10);
  // A broken first line does not end the reading. The escaped line break becomes a real one once
  // parsed, so only "line one" is kept.
  transcript(root / "-p/k.jsonl", "not json\n" + claude_line("k", "/work/p", "line one\\nline two"), 11);

  // The second root covers the same files but belongs to another agent, so this search does not
  // walk it.
  const std::vector<Root> roots = {{Agent::ClaudeCode, root}, {Agent::Codex, home / "claude"}};
  const auto rows = find(roots, Agent::ClaudeCode, "/work/p");
  EXPECT_EQ(ids(rows), (std::vector<std::string>{"a", "b", "c", "g", "k"}));
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0].prompt, "new prompt");
  EXPECT_EQ(rows[0].cwd, "/work/p/");
  EXPECT_EQ(rows[0].agent, Agent::ClaudeCode);
  EXPECT_GT(rows[0].modified_ms, rows[1].modified_ms);
  EXPECT_EQ(rows[1].prompt, "second part");
  EXPECT_EQ(rows[2].prompt, "");
  EXPECT_EQ(rows[4].prompt, "line one");

  // The limit counts rows taken newest first, so 2 leaves out "c", "g" and "k".
  EXPECT_EQ(ids(find(roots, Agent::ClaudeCode, "/work/p", 2)), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(find(roots, Agent::ClaudeCode, "/work/p", 0).empty());
  EXPECT_TRUE(find(roots, Agent::ClaudeCode, home / "missing").empty());
}

TEST(SessionFinder, EachAgentKindByItsOwnLines) {
  test_support::TempDir home;
  // The first user message starts with "<" and is passed over as context, so the second one
  // becomes the prompt.
  transcript(home / "codex/2025/06/01/rollout-1.jsonl",
             R"({"type":"session_meta","payload":{"id":"cx-1","cwd":"/work/p"}})" "\n"
             R"({"type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":"<env>ctx</env>"}]}})" "\n"
             R"({"type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":"fix the build"}]}})" "\n",
             1);
  transcript(home / "gemini/tmp/abc/chats/session-1.jsonl",
             R"({"sessionId":"gm-1","projectHash":"abc"})" "\n" R"({"type":"user","content":"explain this"})" "\n", 1);
  // The chat's own lines name no folder, so the expected one has to come from here, without its
  // line end.
  test_support::write_file(home / "gemini/tmp/abc/.project_root", "/work/p\n");
  // This chat has no .project_root beside it, so it gets no project and must not add a second row.
  transcript(home / "gemini/tmp/nop/chats/session-2.jsonl", R"({"sessionId":"gm-2"})" "\n", 2);
  transcript(home / "copilot/session-state/x/events.jsonl",
             R"({"type":"session.start","data":{"sessionId":"cp-1","context":{"cwd":"/work/p"}}})" "\n"
             R"({"type":"user.message","data":{"content":"add tests"}})" "\n",
             1);
  const std::vector<Root> roots = {{Agent::Codex, home / "codex"},
                                   {Agent::GeminiCli, home / "gemini/tmp"},
                                   {Agent::CopilotCli, home / "copilot/session-state"}};
  struct Want {
    Agent agent;
    std::string id;
    std::string cwd;
    std::string prompt;
  };
  const Want wants[] = {
      {Agent::Codex, "cx-1", "/work/p", "fix the build"},
      {Agent::GeminiCli, "gm-1", "/work/p", "explain this"},
      {Agent::CopilotCli, "cp-1", "/work/p", "add tests"},
  };
  for (const Want& w : wants) {
    SCOPED_TRACE(w.id);
    // All three roots are passed each time, so the single row also shows that the other agents'
    // roots are left out.
    const auto rows = find(roots, w.agent, "/work/p");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, w.id);
    EXPECT_EQ(rows[0].cwd, w.cwd);
    EXPECT_EQ(rows[0].prompt, w.prompt);
  }
}

// The transcripts each agent's current release wrote, in its home's own
// layout: every kind finds its one session in the project, with the first
// words the user typed (the agents' own context before them is skipped).
TEST(SessionFinder, FindsTheSessionEachAgentsReleaseWrote) {
  // The macro must be defined when this is compiled and name the folder that holds the recorded
  // homes.
  const fs::path data = KORVALE_USAGE_TESTDATA;
  struct Case {
    Agent agent;
    fs::path root;
    std::string id;
    std::string prompt;
  };
  const Case cases[] = {
      {Agent::ClaudeCode, data / "claude-2.1.358/.claude/projects", "ddc2186d-ff00-45af-8450-03d85fe9f539",
       "Please make the file."},
      {Agent::Codex, data / "codex-0.177.3/.codex/sessions", "01a2bdaf-0e52-7ac1-881e-c0cd75f57cae",
       "run unsandboxed: touch made-by-codex.txt"},
      {Agent::GeminiCli, data / "gemini-0.72.0/.gemini/tmp", "e16653bd-c7a6-4f34-8095-681850f6a65a",
       "run: touch made-by-gemini.txt"},
      {Agent::CopilotCli, data / "copilot-1.0.102/.copilot/session-state", "06d3532c-8252-4d67-a967-e84027810392",
       "run: touch made-by-copilot.txt"},
  };
  // The roots are gathered before the first search, so each agent is looked for among all of them.
  std::vector<Root> roots;
  for (const Case& c : cases) roots.push_back({c.agent, c.root});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const auto rows = find(roots, c.agent, "/home/ada/project");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, c.id);
    EXPECT_EQ(rows[0].prompt, c.prompt);
    EXPECT_EQ(rows[0].agent, c.agent);
    // The same files give nothing for another folder, so the match above depends on the project.
    EXPECT_TRUE(find(roots, c.agent, "/home/ada/other").empty());
  }
}

TEST(SessionFinder, PromptLines) {
  // Exactly the longest prompt that is kept whole; one more letter brings the cut and the
  // ellipsis.
  const std::string p160(160, 'p');
  // In the accented case, one two-byte letter replaces 2 of 162 bytes. That leaves 161 characters,
  // so the letter and 159 of the 160 "x" are kept. The last case starts with a three-byte wide
  // space, which trimming must remove as well.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"  fix it  ", "fix it"},
      {"first\r\nsecond", "first"},
      {"  \n", std::nullopt},
      {"<system>ctx</system>", std::nullopt},
      {p160, p160},
      {p160 + "q", p160 + "\u2026"},
      {std::string(162, 'x').replace(0, 2, "\xC3\xA9"), "\xC3\xA9" + std::string(159, 'x') + "\u2026"},
      {"\xE2\x80\x83 wide space first", "wide space first"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(prompt_line(in), out) << in;
}

TEST(SessionFinder, ContentTextAndSameDir) {
  // In the mixed array, the number 7 and the numeric "text" are skipped, while the empty string
  // counts and leaves two spaces. A lone object gives nothing, even with a "text" of its own.
  const std::pair<std::string, std::optional<std::string>> contents[] = {
      {R"("hello")", "hello"},
      {R"([{"type":"text","text":"a"},7,{"text":""},{"text":5},{"text":"b"}])", "a  b"},
      {R"([{"type":"image"}])", std::nullopt},
      {R"({"text":"x"})", std::nullopt},
      {R"(null)", std::nullopt},
  };
  for (const auto& [json_text, out] : contents) {
    auto tree = json::parse_tree(json_text);
    // Each input must parse, null included, so that an empty result comes from content_text and
    // not from bad JSON.
    ASSERT_TRUE(tree.has_value());
    EXPECT_EQ(content_text(*tree), out) << json_text;
  }
  EXPECT_TRUE(same_dir("/work/p/", "/work/p"));
  EXPECT_TRUE(same_dir("C:\\work\\p\\", "C:/work/p"));
  EXPECT_FALSE(same_dir("/work/P", "/work/p"));
  // One path is the start of the other, so comparing only the beginning would wrongly match.
  EXPECT_FALSE(same_dir("/work/p2", "/work/p"));
}

// The query and the ids are both compared in lower case, so an id typed in
// capitals (or with other capitals than the agent wrote) still matches.
TEST(SessionFinder, FilterFoldsCaseOfQueryPromptAndId) {
  // The second prompt starts with a capital accented letter that the query has in lower case, so
  // folding must reach beyond ASCII. The last row has no prompt and can be found by its id alone.
  const std::vector<SessionSummary> rows = {
      {"3f2a-Beta", "/p", "Fix the login bug", 3, Agent::ClaudeCode},
      {"9c1d", "/p", "\xC3\x89TUDE of caching", 2, Agent::ClaudeCode},
      {"77aa", "/p", "", 1, Agent::ClaudeCode},
  };
  struct Case {
    std::string query;
    std::vector<std::string> ids;
  };
  // A query of blanks is trimmed to nothing and keeps all rows, like the empty one.
  const Case cases[] = {
      {"   ", {"3f2a-Beta", "9c1d", "77aa"}},
      {"", {"3f2a-Beta", "9c1d", "77aa"}},
      {"LOGIN", {"3f2a-Beta"}},
      {"\xC3\xA9tude", {"9c1d"}},
      {"3F2A", {"3f2a-Beta"}},
      {"beta", {"3f2a-Beta"}},
      {" 77AA ", {"77aa"}},
      {"nothing", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    std::vector<std::string> got;
    for (const SessionSummary* r : filter(rows, c.query)) got.push_back(r->id);
    // Compares whole lists, so the order of the rows is checked too.
    EXPECT_EQ(got, c.ids);
  }
}

}  // namespace
}  // namespace usage::sessions

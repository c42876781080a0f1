// Whether an agent kept a session it can resume, over files laid out as the
// agents' current releases write them (Gemini CLI 0.72.0, Copilot CLI
// 1.0.102, Claude Code 2.1.358): the chat files below are what Gemini CLI
// wrote for a session that only started, one whose only prompt failed and
// was taken back, and one that got an answer.
#include "korvale-desktop/crew/launch/sessions/sessions_used.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support/test_support.h"

namespace korvale_desktop::crew::launch::sessions_used {
namespace {

namespace fs = std::filesystem;

// The chat files below end their names in this id's first eight characters, "89fb2165", while the
// header inside them carries it whole. A test that changes one must keep the other in step, or the
// file stops being this session's.
constexpr std::string_view kId = "89fb2165-1992-4da6-b2ca-b8d3e9ff904c";

// What Gemini CLI writes when it starts: its header and its own context.
const std::string kStarted =
    R"({"sessionId":"89fb2165-1992-4da6-b2ca-b8d3e9ff904c","projectHash":"6a65e744","startTime":"2026-12-28T17:01:28.234Z","lastUpdated":"2026-12-28T17:01:28.234Z","kind":"main"}
{"id":"d04923d38bb0f6017037e74183378ef4","timestamp":"2026-12-28T17:01:28.235Z","type":"user","content":[{"text":"<session_context>\nThis is the Gemini CLI. We are setting up the context for our chat.\n</session_context>"}]}
{"$set":{"lastUpdated":"2026-12-28T17:01:28.236Z"}}
)";
// A prompt that got no answer: Gemini CLI takes it back.
const std::string kPromptTakenBack = kStarted +
    R"({"id":"d7ec039e-a776-4cc8-afb1-c09d53d88268","timestamp":"2026-12-28T17:02:14.426Z","type":"user","content":[{"text":"hello there"}]}
{"$set":{"lastUpdated":"2026-12-28T17:02:14.426Z"}}
{"$rewindTo":"d7ec039e-a776-4cc8-afb1-c09d53d88268"}
{"id":"4c34f7a3-d9a8-4367-a165-35a1e2f3d499","timestamp":"2026-12-28T17:02:30.035Z","type":"error","content":"[API Error: exception TypeError: fetch failed sending request]"}
{"id":"9023afb2-b38c-46bf-9f95-2a58f04bbfe9","timestamp":"2026-12-28T17:02:30.036Z","type":"info","content":"This request failed."}
)";
// Starts with kStarted, so its first line is the header and the character at index 14, just after
// {"sessionId":", is the first of the session id. The "another session's" case counts on that
// offset.
const std::string kAnswered = kStarted +
    R"({"id":"u1","timestamp":"2026-12-28T17:03:00.000Z","type":"user","content":[{"text":"list the files"}]}
{"id":"g1","timestamp":"2026-12-28T17:03:02.000Z","type":"gemini","content":"There are none.","model":"gemini-2.5-pro"}
)";

// Most cases start from kStarted, which is not resumable by itself, and add just the lines they
// are about, so a true result comes from those added lines. The cases that must be false after a
// real prompt or answer show the later lines undoing it.
TEST(SessionsUsed, AGeminiChatIsResumableAsGeminiCliJudgesIt) {
  struct Case {
    std::string name;
    std::string text;
    bool resumable;
  };
  // Ends in a newline because the cases below append a further line to it. Without the newline the
  // prompt and the patch would share one line and neither would be read as meant.
  const std::string user_only = kStarted + R"({"id":"u1","type":"user","content":"fix the build"})" "\n";
  // Lines act in file order on what came before. With user_only, u1 counts as a prompt until the
  // patch turns its text into "/help" or removeIds drops it. A rewind to an unknown id leaves
  // nothing of kAnswered, while a rewind whose target is the number 7 is skipped and leaves the
  // answer standing. In "another session's", replacing index 14 turns "89fb2165" into "09fb2165",
  // so the header no longer matches kId.
  const std::vector<Case> cases = {
      {"only started", kStarted, false},
      {"its one prompt taken back", kPromptTakenBack, false},
      {"answered", kAnswered, true},
      {"a prompt not yet answered", user_only, true},
      {"a slash command and a question mark", kStarted + R"({"id":"u1","type":"user","content":"  /model"})" "\n" +
                                                  R"({"id":"u2","type":"user","content":[{"text":"?"}]})" "\n",
       false},
      {"a reply that only called a tool",
       kStarted + R"({"id":"g1","type":"gemini","content":"","toolCalls":[{"id":"t","name":"ls"}]})" "\n", true},
      {"a picture as the prompt",
       kStarted + R"({"id":"u1","type":"user","content":[{"inlineData":{"mimeType":"image/png","data":""}}]})" "\n",
       true},
      {"the prompt patched into a command", user_only + R"({"$patch":{"id":"u1","content":"/help"}})" "\n", false},
      {"the prompt removed", user_only + R"({"$patch":{"removeIds":["u1"]}})" "\n", false},
      {"a rewind to a message it never had", kAnswered + R"({"$rewindTo":"nowhere"})" "\n", false},
      {"the messages replaced", kStarted + R"({"$set":{"messages":[{"id":"g2","type":"gemini","thoughts":[{}]}]}})" "\n",
       true},
      {"a subagent's", R"({"sessionId":"89fb2165-1992-4da6-b2ca-b8d3e9ff904c","projectHash":"6a","kind":"subagent"})"
                       "\n" R"({"id":"u1","type":"user","content":"go"})" "\n",
       false},
      {"another session's", kAnswered.substr(0, 14) + "0" + kAnswered.substr(15), false},
      {"no project hash", R"({"sessionId":"89fb2165-1992-4da6-b2ca-b8d3e9ff904c"})" "\n" R"({"id":"u1","type":"user","content":"go"})",
       false},
      {"lines that do not read among them", "{\n" + kAnswered + "\xff\xfe\n[1]\n{\"$rewindTo\":7}\n", true},
      {"the older whole form",
       R"({"sessionId":"89fb2165-1992-4da6-b2ca-b8d3e9ff904c","messages":[{"id":"a","type":"user","content":"hi"}]})",
       true},
      {"the older whole form, never prompted",
       "{\n  \"sessionId\": \"89fb2165-1992-4da6-b2ca-b8d3e9ff904c\",\n  \"messages\": []\n}\n", false},
      {"nothing", "", false},
  };
  // The case name is printed on failure, since the loop gives the same source line for each case.
  for (const auto& c : cases) EXPECT_EQ(resumable_gemini_chat(c.text, kId), c.resumable) << c.name;
}

// The steps build on one home folder, so their order matters: files written earlier stay in place
// and must not change the later answers.
TEST(SessionsUsed, GeminiCliChatsAreFoundInAnyProjectByTheirName) {
  test_support::TempDir home;
  // This only builds a path. Nothing exists on disk yet, so the first check runs against an empty
  // home and must give false, not an error.
  const fs::path chats = home / ".gemini" / "tmp" / "proj" / "chats";
  EXPECT_FALSE(gemini(home.path(), kId)) << "no .gemini folder";

  // Name and folder are right here and only the text is not resumable, so a false answer shows
  // that the content is judged as well as the name.
  test_support::write_file(chats / "session-2026-12-28T17-01-89fb2165.jsonl", kStarted);
  EXPECT_FALSE(gemini(home.path(), kId)) << "a session that only started";

  // The same answered chat under names Gemini CLI would not look at, or
  // of another session: not this one's.
  test_support::write_file(chats / "89fb2165.jsonl", kAnswered);
  // Differs from this session's name in the last digit alone, 2166 for 2165.
  test_support::write_file(chats / "session-2026-12-28T17-01-89fb2166.jsonl", kAnswered);
  // The name would fit, but the file lies in the project folder itself and not in its "chats"
  // folder.
  test_support::write_file(home / ".gemini" / "tmp" / "other" / "session-x-89fb2165.jsonl", kAnswered);
  // The three files just written hold kAnswered, so reading one of them as this session's could
  // turn the answer true.
  EXPECT_FALSE(gemini(home.path(), kId));

  // The file in "proj" that only started is still there. One resumable file is enough, so a search
  // that stopped at the first fitting name could miss this one.
  test_support::write_file(home / ".gemini" / "tmp" / "other" / "chats" / "session-2026-12-28T18-00-1-89fb2165.jsonl",
                           kAnswered);
  EXPECT_TRUE(gemini(home.path(), kId)) << "a second file of the session, in another project";
  EXPECT_FALSE(gemini(home.path(), "../89fb2165")) << "not a plain id";
  EXPECT_FALSE(gemini(home.path(), "")) << "no id";
}

// The text is kStarted followed by kChatReadLimit spaces, so it exceeds the limit by the length of
// kStarted. Read in full it would hold no message to resume; the true result therefore comes from
// the size.
TEST(SessionsUsed, AGeminiChatTooLargeToReadCountsAsKept) {
  test_support::TempDir home;
  std::string big = kStarted;
  big.append(kChatReadLimit, ' ');
  test_support::write_file(home / ".gemini" / "tmp" / "p" / "chats" / "session-t-89fb2165.jsonl", big);
  EXPECT_TRUE(gemini(home.path(), kId));
}

// Goes through the states of a session folder in turn: files but no events, an empty events file,
// then one event.
TEST(SessionsUsed, ACopilotSessionIsKeptOnceItHasEvents) {
  test_support::TempDir home;
  const std::string id = "9dfdf091-e4a9-4f2c-a473-43e33c2d297e";
  const fs::path state = home / "session-state" / id;
  // What Copilot CLI leaves of a session that only started.
  test_support::write_file(state / "workspace.yaml", "id: " + id + "\ncwd: /tmp/p\nsummary_count: 0\n");
  // With the folder, workspace.yaml and checkpoints all present, the answer must still be false:
  // the folder alone proves nothing.
  fs::create_directories(state / "checkpoints");
  EXPECT_FALSE(copilot(home.path(), id));
  test_support::write_file(state / "events.jsonl", "");
  EXPECT_FALSE(copilot(home.path(), id)) << "an empty events file";
  // One line is enough, as what counts is that the file is not empty.
  test_support::write_file(state / "events.jsonl",
                           R"({"type":"session.start","data":{"sessionId":")" + id + R"(","context":{"cwd":"/tmp/p"}}})"
                                                                                       "\n");
  EXPECT_TRUE(copilot(home.path(), id));
  EXPECT_FALSE(copilot(home.path(), "../" + id));
}

TEST(SessionsUsed, AClaudeSessionIsKeptOnceItsTranscriptIsWritten) {
  test_support::TempDir config;
  const std::string id = "3f2b8c1e-9d4a-4b6e-8f1a-2c3d4e5f6a7b";
  // The config folder has no "projects" yet, which must read as not written down.
  EXPECT_FALSE(claude(config.path(), id));
  // The folder name under "projects" is not passed to claude(), which has to find the transcript
  // in whichever folder holds it.
  test_support::write_file(config / "projects" / "-home-u-p" / (id + ".jsonl"), "{}\n");
  EXPECT_TRUE(claude(config.path(), id));
  test_support::write_file(config / "x.jsonl", "{}\n");
  EXPECT_FALSE(claude(config.path(), "../x"));
}

}  // namespace
}  // namespace korvale_desktop::crew::launch::sessions_used

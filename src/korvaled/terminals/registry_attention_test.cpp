// The registry's attention: the snapshot, agents' hook events, the kinds the
// bridges set, and the submit watch of Codex and Gemini CLI against a real
// terminal.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "korvaled/terminals/registry.h"
#include "korvaled/testing/terminal_desk.h"
#include "platform/sys/time.h"
#include "test_support/test_support.h"

namespace korvaled::terminals {
namespace {

using pty::testing::TempDir;
using pty::testing::wait_until;
using testing::Desk;
using testing::shell_terminal;
namespace hwa = host_wire::attention;

constexpr std::uint64_t kEpoch = 1700000000000;
// Shells start slowly on a loaded machine.
constexpr std::chrono::seconds kPatience{60};

std::uint64_t create(Registry& registry, NewTerminal request) {
  auto id = registry.create(std::move(request));
  if (!id) {
    ADD_FAILURE() << id.error().text();
    return 0;
  }
  return *id;
}

NewTerminal agent_terminal(std::string script, std::string peer, AttentionKind kind = AttentionKind::Agent) {
  NewTerminal request = shell_terminal(std::move(script), std::move(peer));
  request.kind = kind;
  return request;
}

hwa::Status status_of(Registry& registry, std::uint64_t id) { return registry.get(id).value()->attention_status(); }

TEST(RegistryAttention, SnapshotHasEveryTerminalInIdOrder) {
  Registry registry(kEpoch);
  EXPECT_TRUE(registry.attention_snapshot().empty());
  create(registry, agent_terminal("sleep 100", "w:c:2"));
  create(registry, agent_terminal("sleep 100", "w:c:1"));
  create(registry, agent_terminal("sleep 100", "w:c:2"));
  const auto snapshot = registry.attention_snapshot();
  std::vector<std::string> peers;
  for (const auto& update : snapshot) {
    peers.push_back(update.peer_id);
    ASSERT_TRUE(std::holds_alternative<hwa::event::StatusChanged>(update.event));
  }
  EXPECT_EQ(peers, (std::vector<std::string>{"w:c:2", "w:c:1", "w:c:2"}));
}

TEST(RegistryAttention, HookEventsReachTheLowestRunningTerminalOfThePeer) {
  Registry registry(kEpoch);
  auto updates = std::make_shared<sys::Channel<hwa::AttentionUpdate>>();
  registry.attention()->subscribe(updates);
  const auto ended = create(registry, agent_terminal("exit 0", "w:c:1"));
  Desk desk;
  desk.attach(registry, ended);
  ASSERT_TRUE(desk.take_exit());
  const auto first = create(registry, agent_terminal("sleep 100", "w:c:1"));
  const auto second = create(registry, agent_terminal("sleep 100", "w:c:1"));

  registry.observe_hook("w:c:1", "PermissionRequest", R"({"tool_name":"Bash","tool_input":{"command":"make"}})");
  registry.observe_hook("w:c:9", "Stop", "{}");  // no terminal: dropped
  EXPECT_EQ(status_of(registry, first).state, hwa::State::NeedsApproval);
  EXPECT_EQ(status_of(registry, first).reason, "wants to run `make`");
  EXPECT_EQ(status_of(registry, first).source, hwa::Source::Hook);
  EXPECT_NE(status_of(registry, second).state, hwa::State::NeedsApproval);
  EXPECT_NE(status_of(registry, ended).state, hwa::State::NeedsApproval);

  // Desktops hear it, and the journal keeps it.
  bool heard = false;
  while (auto update = updates->try_recv()) {
    const auto* changed = std::get_if<hwa::event::StatusChanged>(&update->event);
    if (changed && changed->status.state == hwa::State::NeedsApproval) heard = update->peer_id == "w:c:1";
  }
  EXPECT_TRUE(heard);
  const auto journal = registry.attention()->journal_since(0);
  ASSERT_FALSE(journal.empty());
  EXPECT_EQ(journal.back().state, hwa::State::NeedsApproval);
}

// A program that ends by itself with a failing code has failed; one whose
// terminal was closed on request has been stopped, whatever its code or
// signal says.
TEST(RegistryAttention, AClosedTerminalEndsExitedAndAFailingProgramFailed) {
  Registry registry(kEpoch);
  auto updates = std::make_shared<sys::Channel<hwa::AttentionUpdate>>();
  registry.attention()->subscribe(updates);
  create(registry, agent_terminal("echo started; exit 3", "w:c:1"));
  const auto hung_up = create(registry, agent_terminal("echo started; exec sleep 100", "w:c:2"));
  const auto trapping = create(registry, agent_terminal("trap 'exit 1' HUP; echo started; sleep 100 & wait", "w:c:3"));
  for (const auto id : {hung_up, trapping}) {
    ASSERT_TRUE(wait_until([&] { return status_of(registry, id).state == hwa::State::Running; }, kPatience));
    ASSERT_TRUE(registry.close(id));
  }

  std::map<std::string, hwa::Status> last;
  ASSERT_TRUE(wait_until(
      [&] {
        while (auto update = updates->try_recv()) {
          if (const auto* changed = std::get_if<hwa::event::StatusChanged>(&update->event)) {
            last[update->peer_id] = changed->status;
          }
        }
        return std::ranges::all_of(std::vector<std::string>{"w:c:1", "w:c:2", "w:c:3"}, [&](const std::string& p) {
          const auto it = last.find(p);
          return it != last.end() && (it->second.state == hwa::State::Exited || it->second.state == hwa::State::Failed);
        });
      },
      kPatience))
      << [&] {
           std::string seen;
           for (const auto& [peer, status] : last)
             seen += peer + ":" + std::to_string(static_cast<int>(status.state)) + " ";
           return seen;
         }();
  EXPECT_EQ(last["w:c:1"].state, hwa::State::Failed);
  EXPECT_EQ(last["w:c:1"].reason, "exited with code 3");
  for (const char* peer : {"w:c:2", "w:c:3"}) {
    EXPECT_EQ(last[peer].state, hwa::State::Exited) << peer;
    EXPECT_EQ(last[peer].reason, std::nullopt) << peer;
  }
}

// The real programs' recorded prompts, replayed in a terminal of their
// size, go through the terminal's own screen model and the attention tick:
// a settled prompt is read from the screen at the first tick a second
// later, a first-run question while the agent is still starting included.
TEST(RegistryAttention, ARecordedPromptIsReadFromTheTerminalsScreen) {
  const char* source = std::getenv("KORVALE_TEST_SOURCE_DIR");
  ASSERT_NE(source, nullptr) << "KORVALE_TEST_SOURCE_DIR names the source tree";
  const std::filesystem::path recordings = std::filesystem::path(source) / "src" / "attention" / "testdata";
  struct Case {
    const char* recording;
    AttentionKind kind;
    hwa::State state;
    const char* reason;
  };
  const Case cases[] = {
      {"claude-2.1.358-permission-80x24", AttentionKind::AgentHooks, hwa::State::NeedsApproval,
       "Do you want to proceed?"},
      {"claude-2.1.358-trust-folder-80x24", AttentionKind::AgentHooks, hwa::State::NeedsInput, "Trust this folder?"},
      {"codex-0.177.3-approval-80x24", AttentionKind::Agent, hwa::State::NeedsApproval,
       "Would you like to run the following command?"},
      {"gemini-0.72.0-trust-folder-80x24", AttentionKind::AgentHooks, hwa::State::NeedsInput,
       "Do you trust the files in this folder?"},
  };
  Registry registry(kEpoch);
  for (const auto& c : cases) {
    const std::filesystem::path out = recordings / (std::string(c.recording) + ".out");
    ASSERT_TRUE(std::filesystem::exists(out)) << out;
    // Raw and silent, as the programs keep their terminal: the model's
    // answers to their queries are not echoed onto the screen.
    NewTerminal request = agent_terminal("", c.recording, c.kind);
    request.program = host_wire::terminal::program::Command{
        "/bin/sh", {"-c", R"(stty raw -echo; cat "$1"; exec sleep 100)", "sh", out.string()}};
    const auto id = create(registry, std::move(request));
    auto terminal = registry.get(id).value();
    EXPECT_TRUE(wait_until(
        [&] {
          terminal->attention_tick(sys::now_ms() + 1'000);
          return terminal->attention_status().state == c.state;
        },
        kPatience))
        << c.recording << " shows:\n"
        << terminal->screen_text();
    const auto status = terminal->attention_status();
    EXPECT_EQ(status.reason, c.reason) << c.recording;
    EXPECT_EQ(status.source, hwa::Source::Heuristic) << c.recording;
  }
}

// Gemini CLI's own screens as recorded, in turn, in a terminal of a new
// node's size, through its model and its attention tick: its trust
// question is no ready prompt; once answered, it starts again and draws its
// composer, which stands once the screen settled; it is gone the moment
// anything is typed, and the sign-in it draws next is none either.
TEST(RegistryAttention, AReadyPromptIsTheProgramsComposerOnASettledScreenAndNothingElse) {
  const char* source = std::getenv("KORVALE_TEST_SOURCE_DIR");
  ASSERT_NE(source, nullptr) << "KORVALE_TEST_SOURCE_DIR names the source tree";
  const std::filesystem::path recordings = std::filesystem::path(source) / "src" / "attention" / "testdata";
  const auto recording = [&](const char* situation) {
    return (recordings / fmt::format("gemini-0.72.0-{}-59x22.out", situation)).string();
  };
  Registry registry(kEpoch);
  auto updates = std::make_shared<sys::Channel<hwa::AttentionUpdate>>();
  registry.attention()->subscribe(updates);
  // Whether the ready prompt stands, by the last status desktops heard.
  std::optional<bool> told;
  const auto heard_ready = [&] {
    while (auto update = updates->try_recv()) {
      if (const auto* changed = std::get_if<hwa::event::StatusChanged>(&update->event)) told = changed->status.ready;
    }
    return told;
  };
  NewTerminal request = agent_terminal("", "w:c:1", AttentionKind::AgentHooks);
  request.agent = "gemini_cli";
  request.columns = 59;
  request.rows = 22;
  // A "y" read draws the next screen anew (the model's answers to the
  // recordings' queries come in too).
  request.program = host_wire::terminal::program::Command{
      "/bin/sh",
      {"-c",
       R"sh(stty raw -echo; key() { until [ "$(dd bs=1 count=1 2>/dev/null)" = y ]; do :; done; }; cat "$1"; key;)sh"
       R"sh( printf '\033[2J\033[H'; cat "$2"; key; printf '\033[2J\033[H'; cat "$3"; exec sleep 100)sh",
       "sh", recording("trust-folder"), recording("ready"), recording("sign-in")}};
  auto terminal = registry.get(create(registry, std::move(request))).value();
  // A pass of the tick as if the screen had settled meanwhile.
  const auto settled_pass = [&] { terminal->attention_tick(sys::now_ms() + 1'000); };
  const auto shows = [&](std::string_view text) {
    return wait_until([&] { return terminal->screen_text().find(text) != std::string::npos; }, kPatience);
  };

  ASSERT_TRUE(shows("Do you trust the files in this folder?")) << terminal->screen_text();
  for (int pass = 0; pass < 3; ++pass) settled_pass();
  EXPECT_EQ(terminal->ready_since(), std::nullopt) << "a question is no prompt";

  ASSERT_TRUE(terminal->input({'y'}, 0, false));
  EXPECT_TRUE(wait_until(
      [&] {
        settled_pass();
        return terminal->ready_since().has_value();
      },
      kPatience))
      << terminal->screen_text();
  EXPECT_NE(terminal->screen_text().find("Type your message"), std::string::npos);
  // Desktops hear it once it has stood, as the bridge types only then.
  EXPECT_TRUE(wait_until(
      [&] {
        settled_pass();
        return heard_ready() == std::optional<bool>(true);
      },
      kPatience));
  const auto snapshot = registry.attention_snapshot();
  ASSERT_EQ(snapshot.size(), 1u);
  EXPECT_EQ(std::get<hwa::event::StatusChanged>(snapshot[0].event).status.ready, std::optional<bool>(true))
      << "a desktop that comes now starts from it";

  ASSERT_TRUE(terminal->input({'y'}, 0, false));
  EXPECT_EQ(terminal->ready_since(), std::nullopt) << "what is typed takes the prompt";
  EXPECT_EQ(heard_ready(), std::optional<bool>(false)) << "desktops hear at once that it is gone";
  ASSERT_TRUE(shows("Get started")) << terminal->screen_text();
  for (int pass = 0; pass < 3; ++pass) settled_pass();
  EXPECT_EQ(terminal->ready_since(), std::nullopt) << "a sign-in is no prompt:\n" << terminal->screen_text();
}

TEST(RegistryAttention, SetKindKeepsHooksOnceTheyShowedTurnActivity) {
  TempDir dir;
  Registry registry(kEpoch, quiet_usage(), Settings{.attention_record = dir.path()});
  const auto hooked = create(registry, agent_terminal("sleep 100", "w:c:1"));
  const auto plain = create(registry, agent_terminal("sleep 100", "w:c:2"));
  registry.observe_hook("w:c:1", "PreToolUse", R"({"tool_name":"Read"})");
  registry.set_kind("w:c:1", AttentionKind::Agent);
  registry.set_kind("w:c:2", AttentionKind::Agent);  // the kind it has: no line
  EXPECT_EQ(registry.get(hooked).value()->kind(), AttentionKind::AgentHooks);
  EXPECT_EQ(registry.get(plain).value()->kind(), AttentionKind::Agent);
  registry.set_kind("w:c:2", AttentionKind::Shell);
  EXPECT_EQ(registry.get(plain).value()->kind(), AttentionKind::Shell);

  std::string records;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) records += pty::testing::read_text(e.path());
  EXPECT_NE(records.find(R"("o":"hook","kind":"PreToolUse","payload":"{\"tool_name\":\"Read\"}"})"), std::string::npos)
      << records;
  EXPECT_NE(records.find(R"(,"tracker":"shell"})"), std::string::npos) << records;
  EXPECT_EQ(records.find(R"(,"tracker":"agent"})"), records.rfind(R"(,"tracker":"agent"})")) << records;
}

TEST(RegistryAttention, RecordGetsOneViewPerSettledBurstAndNeverTheClock) {
  TempDir dir;
  Registry registry(kEpoch, quiet_usage(), Settings{.attention_record = dir / "records"});
  const auto id = create(
      registry, agent_terminal("printf one; read x; printf two; read x; sleep 100", "w:c:1", AttentionKind::Shell));
  auto shared = registry.get(id).value();
  const auto record = [&] {
    std::string text;
    for (const auto& e : std::filesystem::directory_iterator(dir / "records"))
      text += pty::testing::read_text(e.path());
    return text;
  };
  const auto views = [&] {
    std::vector<std::string> out;
    std::istringstream lines(record());
    for (std::string line; std::getline(lines, line);) {
      if (line.find(R"("o":"view")") != std::string::npos) out.push_back(line.substr(line.find(R"("text")")));
    }
    return out;
  };
  // The screen shows output before the output is noted; a tick in between
  // would find the last view still standing. Ticks wait for the note.
  const auto output_bytes = [&] {
    std::size_t total = 0;
    std::istringstream lines(record());
    for (std::string line; std::getline(lines, line);) {
      const auto at = line.find(R"("o":"output","bytes":)");
      if (at != std::string::npos) total += std::stoul(line.substr(at + 21));
    }
    return total;
  };
  ASSERT_TRUE(wait_until([&] { return shared->screen_text() == "one" && output_bytes() >= 3; }));
  shared->attention_tick(sys::now_ms() + 2'000);
  shared->attention_tick(sys::now_ms() + 4'000);  // nothing new
  EXPECT_EQ(views(), std::vector<std::string>{R"("text":"one"})"});

  ASSERT_TRUE(shared->input({'\r'}, 0, false));
  // The echoed line end and "two".
  ASSERT_TRUE(wait_until([&] { return shared->screen_text() == "one\ntwo" && output_bytes() >= 8; }));
  shared->attention_tick(sys::now_ms() + 2'000);
  ASSERT_TRUE(shared->input({'\r'}, 0, false));  // an answer, and a line feed with no text
  shared->attention_tick(sys::now_ms() + 4'000);
  EXPECT_EQ(views(), (std::vector<std::string>{R"("text":"one"})", R"("text":"one\ntwo"})"}));
  // A shell is never given its screen, and the tick is never written.
  EXPECT_EQ(record().find(R"("o":"screen")"), std::string::npos) << record();
  EXPECT_EQ(record().find("tick"), std::string::npos) << record();
}

// An agent terminal of `agent` running `script` in `dir`, once its screen
// shows `shown`.
std::shared_ptr<Terminal> agent_showing(Registry& registry, const TempDir& dir, const std::string& script,
                                        std::string agent, std::string_view shown) {
  NewTerminal request = agent_terminal(script, "w:c:1");
  request.agent = std::move(agent);
  request.cwd = dir.path().string();
  const auto id = create(registry, std::move(request));
  auto shared = registry.get(id).value();
  EXPECT_TRUE(wait_until([&] { return shared->screen_text().find(shown) != std::string::npos; }, kPatience))
      << shared->screen_text();
  return shared;
}

// A Codex look-alike: draws an empty composer, then for every line it reads
// notes it in "lines" and draws the composer still holding the prompt, as
// Codex does when it keeps a submitted prompt.
constexpr const char* kKeepingComposer =
    "stty -echo; printf '\\342\\200\\272 Ask Codex to do anything\\n'; "
    "while IFS= read -r line; do printf '%s\\n' \"$line\" >> lines; "
    "printf '\\033[2J\\033[H\\342\\200\\272 fix the flaky test\\n'; done";

TEST(RegistryAttention, CodexKeepingItsPromptGetsOneMoreEnterAndNeverTwo) {
  TempDir dir;
  Registry registry(kEpoch);
  auto shared = agent_showing(registry, dir, kKeepingComposer, "codex", "Ask Codex");

  const std::string prompt = "fix the flaky test";
  ASSERT_TRUE(shared->input({prompt.begin(), prompt.end()}, 0, true));
  const auto lines = [&] { return test_support::read_file(dir / "lines").value_or(""); };
  ASSERT_TRUE(wait_until([&] { return lines() == prompt + "\n"; })) << lines();
  ASSERT_TRUE(wait_until([&] { return shared->screen_text().starts_with("\u203A fix the flaky test"); }));

  // Passes as if the confirm wait and the quiet time had gone by.
  const std::uint64_t later = sys::now_ms() + 30'000;
  shared->attention_tick(later);
  ASSERT_TRUE(wait_until([&] { return lines() == prompt + "\n\n"; })) << lines();
  for (int pass = 0; pass < 3; ++pass) shared->attention_tick(later + 30'000 * (pass + 1));
  // A line of its own behind whatever the passes sent: nothing came between.
  ASSERT_TRUE(shared->input({'x', '\r'}, 0, false));
  ASSERT_TRUE(wait_until([&] { return lines().ends_with("x\n"); })) << lines();
  EXPECT_EQ(lines(), prompt + "\n\nx\n");
}

TEST(RegistryAttention, FurtherInputEndsTheWatchWithoutAnEnter) {
  TempDir dir;
  Registry registry(kEpoch);
  auto shared = agent_showing(registry, dir, kKeepingComposer, "codex", "Ask Codex");
  const std::string prompt = "fix the flaky test";
  ASSERT_TRUE(shared->input({prompt.begin(), prompt.end()}, 0, true));
  ASSERT_TRUE(shared->input({'y'}, 0, false));  // the person typed on
  const auto lines = [&] { return test_support::read_file(dir / "lines").value_or(""); };
  ASSERT_TRUE(wait_until([&] { return shared->screen_text().starts_with("\u203A fix the flaky test"); }, kPatience));
  shared->attention_tick(sys::now_ms() + 30'000);
  ASSERT_TRUE(shared->input({'\r'}, 0, false));
  ASSERT_TRUE(wait_until([&] { return lines().ends_with("y\n"); }, kPatience)) << lines();
  EXPECT_EQ(lines(), prompt + "\ny\n");
}

// Gemini CLI look-alikes: its empty composer between half-block rules, then
// for every line read, noted in "lines", the composer still holding a long
// paste as its placeholder ("kept"), or, in the second, from the second
// line on, the empty composer under the line of a turn at work.
const std::string kGeminiEmpty =
    "\\342\\226\\204\\342\\226\\204\\342\\226\\204\\n >   Type your message or @path/to/file\\n"
    "\\342\\226\\200\\342\\226\\200\\342\\226\\200\\n ~/project\\n";
const std::string kGeminiKept =
    "\\033[2J\\033[H\\342\\226\\204\\342\\226\\204\\342\\226\\204\\n > [Pasted Text: 501 chars]\\n\\n"
    "\\342\\226\\200\\342\\226\\200\\342\\226\\200\\n ~/project\\n";
const std::string kGeminiWorking = "\\033[2J\\033[H \\342\\240\\270 Thinking... (esc to cancel, 1s)\\n" + kGeminiEmpty;
const std::string kGeminiKeeping = "stty -echo; printf '" + kGeminiEmpty +
                                   "'; while IFS= read -r line; do printf '%s\\n' \"$line\" >> lines; printf '" +
                                   kGeminiKept + "'; done";
const std::string kGeminiTakingTheEnter =
    "stty -echo; printf '" + kGeminiEmpty +
    "'; n=0; while IFS= read -r line; do printf '%s\\n' \"$line\" >> lines; n=$((n+1)); if [ $n = 1 ]; then "
    "printf '" +
    kGeminiKept + "'; else printf '" + kGeminiWorking + "'; fi; done";

// A long paste as the bridge types a task: over 500 characters, which
// Gemini CLI shows as "[Pasted Text: 501 chars]".
const std::string kLongPaste = "\x1b[200~" + std::string(501, 'x') + "\x1b[201~";

std::shared_ptr<Terminal> gemini_terminal(Registry& registry, const TempDir& dir, const std::string& script) {
  return agent_showing(registry, dir, script, "gemini_cli", "Type your message");
}

TEST(RegistryAttention, GeminiKeepingAPastedTaskGetsEnterAgainAtMostTwice) {
  TempDir dir;
  Registry registry(kEpoch);
  auto shared = gemini_terminal(registry, dir, kGeminiKeeping);
  ASSERT_TRUE(shared->input({kLongPaste.begin(), kLongPaste.end()}, 0, true));
  const auto lines = [&] { return test_support::read_file(dir / "lines").value_or(""); };
  ASSERT_TRUE(wait_until([&] { return lines() == kLongPaste + "\n"; }, kPatience)) << lines();
  ASSERT_TRUE(
      wait_until([&] { return shared->screen_text().find("[Pasted Text: 501") != std::string::npos; }, kPatience));

  // Passes as if the confirm wait and the quiet time had gone by: an Enter,
  // the watch anew from it, a second Enter, then none.
  const std::uint64_t later = sys::now_ms() + 30'000;
  shared->attention_tick(later);
  ASSERT_TRUE(wait_until([&] { return lines() == kLongPaste + "\n\n"; }, kPatience)) << lines();
  shared->attention_tick(later + 1'000);  // the new watch is too young
  shared->attention_tick(later + 30'000);
  ASSERT_TRUE(wait_until([&] { return lines() == kLongPaste + "\n\n\n"; }, kPatience)) << lines();
  for (int pass = 0; pass < 3; ++pass) shared->attention_tick(later + 30'000 * (pass + 2));
  ASSERT_TRUE(shared->input({'x', '\r'}, 0, false));
  ASSERT_TRUE(wait_until([&] { return lines().ends_with("x\n"); }, kPatience)) << lines();
  EXPECT_EQ(lines(), kLongPaste + "\n\n\nx\n");
}

TEST(RegistryAttention, GeminiAtWorkAfterTheEnterGetsNoSecond) {
  TempDir dir;
  Registry registry(kEpoch);
  auto shared = gemini_terminal(registry, dir, kGeminiTakingTheEnter);
  ASSERT_TRUE(shared->input({kLongPaste.begin(), kLongPaste.end()}, 0, true));
  const auto lines = [&] { return test_support::read_file(dir / "lines").value_or(""); };
  ASSERT_TRUE(
      wait_until([&] { return shared->screen_text().find("[Pasted Text: 501") != std::string::npos; }, kPatience));
  const std::uint64_t later = sys::now_ms() + 30'000;
  shared->attention_tick(later);
  ASSERT_TRUE(wait_until([&] { return shared->screen_text().find("esc to cancel") != std::string::npos; }, kPatience));
  for (int pass = 0; pass < 3; ++pass) shared->attention_tick(later + 30'000 * (pass + 1));
  ASSERT_TRUE(shared->input({'x', '\r'}, 0, false));
  ASSERT_TRUE(wait_until([&] { return lines().ends_with("x\n"); }, kPatience)) << lines();
  EXPECT_EQ(lines(), kLongPaste + "\n\nx\n");
}

TEST(RegistryAttention, AnotherAgentsSubmitArmsNoWatch) {
  TempDir dir;
  Registry registry(kEpoch);
  auto shared = agent_showing(registry, dir, kGeminiKeeping, "copilot_cli", "Type your message");
  ASSERT_TRUE(shared->input({kLongPaste.begin(), kLongPaste.end()}, 0, true));
  const auto lines = [&] { return test_support::read_file(dir / "lines").value_or(""); };
  ASSERT_TRUE(
      wait_until([&] { return shared->screen_text().find("[Pasted Text: 501") != std::string::npos; }, kPatience));
  shared->attention_tick(sys::now_ms() + 30'000);
  ASSERT_TRUE(shared->input({'x', '\r'}, 0, false));
  ASSERT_TRUE(wait_until([&] { return lines().ends_with("x\n"); }, kPatience)) << lines();
  EXPECT_EQ(lines(), kLongPaste + "\nx\n");
}

}  // namespace
}  // namespace korvaled::terminals

/*
 * Runs real shell scripts on pseudo-terminals through a Registry and checks what attached
 * desktops, the programs themselves and the attention record on disk get to see. A typical test
 * creates a terminal, attaches a Desk to it and waits on that desk's records for a marker such as
 * "ready" before it sends input, because the script runs at its own pace and its stty settings
 * must be in force first. Input given to the Terminal comes back as output records, and the exit
 * closes that stream. The attention tests read the record folder or call attention_tick by hand
 * and poll for the result. Two tests need no terminal: they check classify_input and
 * record_file_name directly.
 */
#include "korvaled/terminals/registry.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "korvaled/testing/terminal_desk.h"

namespace korvaled::terminals {
namespace {

using namespace std::chrono_literals;
using pty::testing::TempDir;
using pty::testing::wait_until;
using testing::Desk;
using testing::shell_terminal;
namespace terminal = host_wire::terminal;

// A fixed value instead of the clock, so a test can build a cursor of this registry's own run, or
// of another run with kEpoch - 1.
constexpr std::uint64_t kEpoch = 1700000000000;

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// The search goes on one character behind each match, so overlapping matches count too: "aa" is
// found twice in "aaa".
size_t count_of(const std::string& text, std::string_view needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// The terminal of an id the test created.
std::shared_ptr<Terminal> at(Registry& registry, std::uint64_t id) { return registry.get(id).value(); }

// A refused create marks the test as failed but does not end it. The 0 returned then belongs to no
// terminal, since a registry's ids start at 1.
std::uint64_t create(Registry& registry, NewTerminal request) {
  auto id = registry.create(std::move(request));
  if (!id) {
    ADD_FAILURE() << id.error().text();
    return 0;
  }
  return *id;
}

TEST(TerminalRegistry, ChildrenReportOutputAndTheirEnd) {
  Registry registry(kEpoch);
  struct Case {
    const char* script;
    std::string output;
    TerminalStatus status;
    const char* ended;  // as a task held for it is told
  };
  const Case cases[] = {
      {"printf done", "done", terminal::status::Completed{0}, "exited (0)"},
      {"printf failed; exit 3", "failed", terminal::status::Failed{3}, "failed (exit code 3)"},
  };
  // A script this short may be over before the desk attaches, so its output and exit must reach
  // the desk from what the terminal kept just as well as live. Both cases share one registry,
  // which is why two terminals are listed at the end.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    const auto id = create(registry, shell_terminal(c.script));
    Desk desk;
    desk.attach(registry, id);
    ASSERT_TRUE(desk.take_exit());
    EXPECT_EQ(desk.output(), c.output);
    EXPECT_EQ(desk.exit_status(), c.status);
    EXPECT_EQ(at(registry, id)->status(), c.status);
    EXPECT_EQ(registry.ended(at(registry, id)->peer_id()), c.ended);
    // The exit is the last record and follows all output.
    EXPECT_TRUE(std::holds_alternative<terminal::event::Exited>(desk.records().back().event));
  }
  EXPECT_EQ(registry.running_count(), 0u);
  EXPECT_EQ(registry.list().size(), 2u) << "ended terminals stay listed until closed";
}

TEST(TerminalRegistry, TerminalsGetColourVariablesButNotNoColor) {
  // The service's own environment, as start-up read it, has NO_COLOR.
  Settings settings;
  // KEPT shows that the inherited variables do reach the program, so a missing NO_COLOR was taken
  // out on purpose and not lost with the rest. The script's ${NO_COLOR-unset} prints "unset" only
  // if the variable does not exist; an empty one would print nothing.
  settings.inherited_env = {{"NO_COLOR", "1"}, {"KEPT", "yes"}};
  Registry registry(kEpoch, quiet_usage(), settings);
  const auto id = create(registry, shell_terminal("printenv TERM COLORTERM; echo ${NO_COLOR-unset} $KEPT"));
  Desk desk;
  desk.attach(registry, id);
  ASSERT_TRUE(desk.take_exit());
  // The script writes plain line feeds; the terminal's output processing turns each into \r\n.
  EXPECT_EQ(desk.output(), "xterm-256color\r\ntruecolor\r\nunset yes\r\n");
}

TEST(TerminalRegistry, LoginEnvironmentComesFirstAndRemovalsApply) {
  Registry registry(kEpoch);
  registry.login_env().set({{"PATH", "/login/bin:/usr/bin:/bin"}, {"LOGIN_ONLY", "a"}, {"BOTH", "login"}});
  // The lists are joined, not merged: BOTH stays in twice, the login's first and the request's
  // behind it. That order decides the value the program gets, as the echo below prints "request".
  // The removal of PATH takes out the login's own pair.
  EXPECT_EQ(registry.login_env().for_terminal({{"BOTH", "request"}}, {"PATH"}),
            (EnvPairs{{"LOGIN_ONLY", "a"}, {"BOTH", "login"}, {"BOTH", "request"}}));

  NewTerminal request = shell_terminal("echo $LOGIN_ONLY $BOTH ${PATH}");
  request.env = {{"BOTH", "request"}};
  const auto id = create(registry, std::move(request));
  Desk desk;
  desk.attach(registry, id);
  ASSERT_TRUE(desk.take_exit());
  EXPECT_EQ(desk.output(), "a request /login/bin:/usr/bin:/bin\r\n");
}

// A service with no cached login environment captures one at its start: a
// terminal asked for meanwhile is answered at once and starts once the
// capture is in, with its PATH and what was typed into it meanwhile, and
// not before with the service's own.
TEST(TerminalRegistry, ATerminalAskedForDuringTheFirstCaptureStartsWithItsResult) {
  Registry registry(kEpoch);
  // Has to come before create: with a first capture expected, create hands out an id without
  // starting the program, so there is no pty yet.
  registry.login_env().expect_first();
  const auto id = create(registry, shell_terminal("echo PATH=$PATH; read line; echo got $line"));
  ASSERT_NE(id, 0u);
  Desk desk;
  desk.attach(registry, id);
  EXPECT_EQ(at(registry, id)->pty(), nullptr) << "started before the capture was in";
  ASSERT_TRUE(at(registry, id)->write(bytes_of("typed\n"), false));
  // The environment is set before first_done, because first_done lets the waiting terminals start
  // and they must find the new PATH by then.
  registry.login_env().set({{"PATH", "/far/login/bin:/usr/bin:/bin"}});
  registry.login_env().first_done();
  ASSERT_TRUE(desk.take_exit());
  EXPECT_NE(desk.output().find("PATH=/far/login/bin:/usr/bin:/bin\r\n"), std::string::npos) << desk.output();
  EXPECT_NE(desk.output().find("got typed\r\n"), std::string::npos) << desk.output();

  // A capture that failed lets them go with what there is.
  registry.login_env().expect_first();
  const auto next = create(registry, shell_terminal("echo again"));
  // There is no set before it, which is how a capture without a result looks to the registry. The
  // values set earlier still stand.
  registry.login_env().first_done();
  Desk second;
  second.attach(registry, next);
  ASSERT_TRUE(second.take_exit());
  EXPECT_EQ(second.output(), "again\r\n");
}

// A capture that does not end is cut: its terminals start after their wait
// with what there is; one whose program cannot start says why and ends.
TEST(TerminalRegistry, ATerminalWaitingOnACaptureThatHangsStartsAfterItsWait) {
  Registry registry(kEpoch);
  registry.login_env().expect_first();
  const auto id = create(registry, shell_terminal("echo started"));
  NewTerminal missing = shell_terminal("true");
  missing.program = terminal::program::Command{.program = "/nonexistent/program", .arguments = {}};
  // The start is put off, so create cannot know yet that the program is missing and still gives an
  // id. The failure can reach the desk only as output and an exit status, whereas with no capture
  // pending create itself returns the error.
  const auto broken = create(registry, std::move(missing));
  Desk desk;
  desk.attach(registry, id);
  ASSERT_TRUE(desk.take_exit());
  EXPECT_EQ(desk.output(), "started\r\n");
  Desk failed;
  failed.attach(registry, broken);
  ASSERT_TRUE(failed.take_exit());
  const auto status = failed.exit_status();
  ASSERT_TRUE(status);
  const auto* ended = std::get_if<terminal::status::Failed>(&*status);
  ASSERT_NE(ended, nullptr) << failed.output();
  // The program is missing: its status names it, its screen says what to do.
  EXPECT_EQ(ended->missing_program, "/nonexistent/program");
  EXPECT_NE(failed.output().find("korvaled: /nonexistent/program was not found on this machine: install it, or "
                                 "add its folder to the PATH of this login"),
            std::string::npos)
      << failed.output();
}

TEST(TerminalRegistry, CloseKillsTheWholeGroupWithoutWaiting) {
  Registry registry(kEpoch);
  // An ignored signal stays ignored in child processes, so neither the shell nor its two sleeps
  // leave on a hangup. Only a stronger signal to the whole group ends them.
  const auto id = create(registry, shell_terminal("trap '' HUP; sleep 100 & echo started; sleep 100"));
  Desk desk;
  desk.attach(registry, id);
  ASSERT_TRUE(desk.take_output("started"));
  auto shared = registry.get(id);
  ASSERT_TRUE(shared);
  // Read before the close, since the registry no longer gives out the terminal afterwards. The
  // shell's process id also serves as the id of its group.
  const int group = static_cast<int>(*(*shared)->pty()->pid());
  ASSERT_TRUE(pty::testing::group_alive(group));

  const auto before = std::chrono::steady_clock::now();
  ASSERT_TRUE(registry.close(id));
  // The program ignores the hangup and lives on past this point, so a close that waited for its
  // end would take longer than this.
  EXPECT_LT(std::chrono::steady_clock::now() - before, 500ms);
  EXPECT_FALSE(registry.get(id));
  EXPECT_EQ(registry.close(id).error().text(), "terminal " + std::to_string(id) + " does not exist");

  // Leaves time for the kill that follows the hangup in the background; the wait below then allows
  // two more seconds for the group to disappear.
  std::this_thread::sleep_for(2500ms);
  EXPECT_TRUE(wait_until([&] { return !pty::testing::group_alive(group); }, 2s));
  // An attached desktop still hears how the program ended.
  EXPECT_TRUE(desk.take_exit());
}

// The end of the service: every terminal goes, whether its program leaves
// on the hangup, ignores it, or left a process behind that holds the
// terminal open; every thread of every terminal is joined, and no terminal
// starts afterwards.
TEST(TerminalRegistry, StopEndsEveryTerminalAndJoinsTheirThreads) {
  TempDir dir;
  const auto holder = dir / "holder";
  struct Reap {
    std::filesystem::path pid_file;
    // Runs after the registry is gone and while the folder still exists, because locals are
    // destroyed in reverse order of declaration. It also runs when an ASSERT leaves the test
    // early, so the process that stepped out of the terminal's session does not outlive the test.
    ~Reap() {
      const std::string text = pty::testing::read_text(pid_file);
      // The check for empty text matters: atoi would make 0 of it, and kill with 0 signals the
      // test's own process group. The pid stays right after the script's exec, which replaces the
      // program but keeps the process.
      if (!text.empty()) ::kill(std::atoi(text.c_str()), SIGKILL);
    }
  } reap{holder};
  Registry registry(kEpoch);
  Desk desk;
  const std::string scripts[] = {
      "while :; do echo tick; sleep 0.01; done", "trap '' HUP; echo deaf; while :; do sleep 0.05; done",
      "setsid sh -c 'echo $$ > " + holder.string() + "; echo held; exec sleep 100' & exec sleep 100"};
  // One desk listens to all three terminals. Each script prints its own word once its traps or its
  // left-behind process are in place, so stop is not called before the hard cases exist.
  for (const auto& script : scripts) {
    desk.attach(registry, create(registry, shell_terminal(script)));
  }
  ASSERT_TRUE(desk.take_output("tick"));
  ASSERT_TRUE(desk.take_output("deaf"));
  ASSERT_TRUE(desk.take_output("held"));
  // Shows that the name matches live threads; without it the zero after stop would prove nothing.
  ASSERT_GT(pty::testing::threads_named("korvale-pty-"), 0);

  registry.stop();
  EXPECT_EQ(pty::testing::threads_named("korvale-pty-"), 0);
  // Linux keeps 15 characters of a thread name, and this one is exactly that long.
  EXPECT_EQ(pty::testing::threads_named("korvaled-termin"), 0);
  EXPECT_EQ(registry.running_count(), 0u);
  auto refused = registry.create(shell_terminal("echo late"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "PTY i/o failed: no new terminals: the service is ending");
}

TEST(TerminalRegistry, ABurstArrivesInBoundedRecordsAndReplaysFromACursor) {
  Registry registry(kEpoch);
  // 204800 bytes, meant to be more than one output record may hold, so that the burst has to be
  // split.
  constexpr size_t kBurst = 200 * 1024;
  // With -opost and -echo neither line feeds nor the typed "go" alter the output, so it can be
  // compared byte for byte. The last read keeps the program alive; otherwise an exit record would
  // join the output records.
  const auto id = create(registry, shell_terminal("stty -opost -echo; echo ready; read go; head -c " +
                                                  std::to_string(kBurst) + " /dev/zero | tr '\\0' x; read end"));
  Desk desk;
  desk.attach(registry, id);
  ASSERT_TRUE(desk.take_output("ready\n"));
  ASSERT_TRUE(at(registry, id)->input(bytes_of("go\n"), 0, false));
  // The 6 are the bytes of "ready\n", which gives 204806 in all.
  ASSERT_TRUE(desk.take_until([&](Desk& d) { return d.output().size() >= kBurst + 6; }));
  EXPECT_TRUE(desk.output() == "ready\n" + std::string(kBurst, 'x')) << desk.output().size() << " bytes";
  const auto records = desk.records();
  for (size_t i = 0; i < records.size(); ++i) {
    // std::get throws on any other kind of event, so this also checks that the burst produced
    // nothing but output records.
    const auto& output = std::get<terminal::event::Output>(records[i].event);
    EXPECT_LE(output.bytes.size(), terminal::kMaxOutputChunk);
    if (i > 0) {
      EXPECT_EQ(records[i].sequence, records[i - 1].sequence + 1);
    }
  }
  const std::uint64_t last = records.back().sequence;

  Desk back(2);
  // A cursor names the last record the desktop has already seen. With last - 2 the replay
  // therefore starts at last - 1 and holds two records. The earliest one retained is still 1, so
  // nothing has been dropped.
  const auto attached = back.attach(registry, id, TerminalCursor{kEpoch, last - 2});
  EXPECT_EQ(attached.last_sequence, last);
  EXPECT_EQ(attached.earliest_retained, 1u);
  const auto replay = back.records();
  ASSERT_EQ(replay.size(), 2u);
  EXPECT_EQ(replay[0].sequence, last - 1);
  EXPECT_EQ(replay[1].sequence, last);
  EXPECT_TRUE(back.replayed.front().replay);

  Desk restarted(3);
  // The sequence number alone would say that nothing is missing, but it belongs to another epoch
  // and so counts for nothing. The desktop gets everything from record 1, behind a gap record with
  // sequence 0, hence one record more than before.
  restarted.attach(registry, id, TerminalCursor{kEpoch - 1, last});
  const auto again = restarted.records();
  ASSERT_EQ(again.size(), records.size() + 1);
  EXPECT_EQ(again[0], (TerminalRecord{0, terminal::event::Gap{1, true}}));
  EXPECT_EQ(again[1].sequence, 1u);
}

TEST(TerminalRegistry, SequencedInputIsWrittenOncePerDesktop) {
  Registry registry(kEpoch);
  const auto id = create(registry, shell_terminal("stty -echo; echo ready; cat"));
  Desk desk;
  desk.attach(registry, id);
  ASSERT_TRUE(desk.take_output("ready"));
  // True means written, false means taken as a repeat and left out. After 5 has been written for
  // desk-a, both 5 again and the older 4 are repeats, whatever their bytes are.
  EXPECT_EQ(at(registry, id)->input(bytes_of("hello\n"), 5, false, "desk-a"), true);
  EXPECT_EQ(at(registry, id)->input(bytes_of("hello\n"), 5, false, "desk-a"), false);
  EXPECT_EQ(at(registry, id)->input(bytes_of("older\n"), 4, false, "desk-a"), false);
  // Another desktop counts on its own clock.
  EXPECT_EQ(at(registry, id)->input(bytes_of("other\n"), 3, false, "desk-b"), true);
  // Sequence 0 marks input without a number: it is written each time, even with the same bytes,
  // and leaves the desktop's count alone, so 6 is still new afterwards.
  EXPECT_EQ(at(registry, id)->input(bytes_of("plain\n"), 0, false, "desk-a"), true);
  EXPECT_EQ(at(registry, id)->input(bytes_of("plain\n"), 0, false, "desk-a"), true);
  EXPECT_EQ(at(registry, id)->input(bytes_of("done\n"), 6, false, "desk-a"), true);
  ASSERT_TRUE(desk.take_output("done\r\n"));
  EXPECT_EQ(desk.output(), "ready\r\nhello\r\nother\r\nplain\r\nplain\r\ndone\r\n");
}

TEST(TerminalRegistry, AFailedSequencedInputIsNeverAnsweredAsDelivered) {
  Registry registry(kEpoch);
  const auto id = create(registry, shell_terminal("exit 0"));
  Desk desk;
  desk.attach(registry, id);
  ASSERT_TRUE(desk.take_exit());
  for (int attempt = 0; attempt < 2; ++attempt) {
    // The second attempt carries the same number on purpose. Had the failed first one been noted
    // as seen, the answer would now be false, a repeat already delivered, instead of an error.
    auto refused = at(registry, id)->input(bytes_of("x"), 7, false, "desk");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "PTY session is not running");
  }
  EXPECT_EQ(registry.get(99).error(), TerminalError::not_found(99));
}

TEST(TerminalRegistry, TheHostModelAnswersTheProgram) {
  Registry registry(kEpoch);
  // Asks for the cursor position with nobody attached and prints the reply.
  const auto id = create(registry, shell_terminal("stty raw -echo; printf '\\033[6n'; head -c 6 | od -An -tx1"));
  Desk desk;
  desk.attach(registry, id);
  ASSERT_TRUE(desk.take_exit());
  // These six bytes are ESC [ 1 ; 1 R, the report of row 1, column 1, as the program has printed
  // nothing visible yet. Raw mode lets head read them without a line end, and with echo off they
  // are not also drawn on the screen.
  EXPECT_NE(desk.output().find("1b 5b 31 3b 31 52"), std::string::npos) << desk.output();
}

TEST(TerminalRegistry, PasteIsBracketedWhenTheProgramAsks) {
  Registry registry(kEpoch);
  // The first head expects 15 bytes: six for ESC[200~, then a, \r and b, then six for ESC[201~.
  // The second expects the three of c, \r and d, now without brackets. A wrong count would leave
  // head waiting or cut the text short.
  const auto id = create(registry, shell_terminal("stty raw -echo; printf '\\033[?2004hready'; head -c 15 | od -An -c; "
                                                  "printf '\\033[?2004lplain'; head -c 3 | od -An -c"));
  Desk desk;
  desk.attach(registry, id);
  // The word follows the mode switch in the same printf, so once it has arrived the terminal's
  // model knows that the program wants brackets. "plain" does the same for switching them off.
  ASSERT_TRUE(desk.take_output("ready"));
  // The \r\n becomes a single \r, as the Enter key sends, and the escape is dropped: an escape
  // sequence inside the text could otherwise end the bracket early.
  ASSERT_TRUE(at(registry, id)->paste("a\r\nb\x1b", false));
  ASSERT_TRUE(desk.take_output("plain"));
  EXPECT_NE(desk.output().find("033   [   2   0   0   ~   a  \\r   b 033   [   2   0   1   ~"), std::string::npos)
      << desk.output();
  ASSERT_TRUE(at(registry, id)->paste("c\nd", false));
  ASSERT_TRUE(desk.take_exit());
  EXPECT_NE(desk.output().find("c  \\r   d"), std::string::npos) << desk.output();
}

TEST(TerminalRegistry, ResizeIsClampedPublishedAndListed) {
  Registry registry(kEpoch);
  NewTerminal request = shell_terminal("stty size; read x; stty size");
  // Both values lie below the smallest size of 2, so the program starts at 2 by 2. Note that stty
  // prints rows before columns, which makes the later 100 by 2 read "2 100".
  request.columns = 0;
  request.rows = 1;
  const auto id = create(registry, std::move(request));
  Desk desk;
  desk.attach(registry, id);
  ASSERT_TRUE(desk.take_output("2 2\r\n"));
  ASSERT_TRUE(at(registry, id)->resize(100, 1));
  ASSERT_TRUE(desk.take_until([](Desk& d) {
    const auto r = d.records();
    return std::any_of(r.begin(), r.end(), [](const TerminalRecord& x) {
      return std::holds_alternative<terminal::event::Resized>(x.event);
    });
  }));
  const auto records = desk.records();
  const auto resized = std::find_if(records.begin(), records.end(), [](const TerminalRecord& x) {
    return std::holds_alternative<terminal::event::Resized>(x.event);
  });
  // The record carries the size that was applied, not the one asked for: 100 by 1 has become 100
  // by 2.
  EXPECT_EQ(resized->event, TerminalEvent(terminal::event::Resized{100, 2}));
  const auto info = registry.list().at(0);
  EXPECT_EQ(info.columns, 100);
  EXPECT_EQ(info.rows, 2);
  ASSERT_TRUE(at(registry, id)->input(bytes_of("\n"), 0, false));
  EXPECT_TRUE(desk.take_output("2 100\r\n"));
  EXPECT_EQ(registry.get(42).error().text(), "terminal 42 does not exist");
}

TEST(TerminalRegistry, IdsListsAndPeers) {
  Registry registry(kEpoch);
  const auto first = create(registry, shell_terminal("sleep 100", "w:c:1"));
  NewTerminal broken = shell_terminal("", "w:c:2");
  // No capture is pending here, so create starts the program itself and reports the failure at
  // once. Its id 2 is spent and never listed.
  broken.program = terminal::program::Command{"/nonexistent/agent", {}};
  auto failed = registry.create(std::move(broken));
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().text().starts_with("failed to spawn command /nonexistent/agent: "));
  EXPECT_EQ(failed.error().missing_program, "/nonexistent/agent");
  NewTerminal named = shell_terminal("sleep 100", "w:c:1");
  named.agent = "codex";
  named.desktop = "desk-1";
  const auto third = create(registry, std::move(named));
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(third, 3u) << "a failed create uses up its id";
  // A program that is there but cannot run is no missing one.
  NewTerminal refused = shell_terminal("", "w:c:2");
  // A directory exists but cannot be executed, so the start fails for another reason than a
  // missing file, and missing_program has to stay empty.
  refused.program = terminal::program::Command{"/etc", {}};
  auto not_run = registry.create(std::move(refused));
  ASSERT_FALSE(not_run);
  EXPECT_EQ(not_run.error().missing_program, std::nullopt) << not_run.error().text();

  const auto list = registry.list();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], (TerminalInfo{1, "w:c:1", terminal::status::Running{}, 80, 24, 0, std::nullopt, std::nullopt}));
  EXPECT_EQ(list[1].agent, "codex");
  EXPECT_EQ(list[1].desktop, "desk-1");
  EXPECT_EQ(registry.find_running("w:c:1"), 1u);
  EXPECT_EQ(registry.find_running("w:c:9"), std::nullopt);
  EXPECT_EQ(registry.ended("w:c:1"), std::nullopt) << "it runs";
  EXPECT_EQ(registry.ended("w:c:9"), std::nullopt) << "it never started";
  EXPECT_EQ(registry.running_count(), 2u);
  EXPECT_EQ(registry.peer_of(3), "w:c:1");
  EXPECT_EQ(registry.peer_of(2), std::nullopt);
  ASSERT_TRUE(registry.close(1));
  // Among several running terminals of a peer the lowest id is the one found. With 1 closed, 3
  // takes its place.
  EXPECT_EQ(registry.find_running("w:c:1"), 3u);
  registry.close_all();
  EXPECT_TRUE(registry.list().empty());
}

TEST(TerminalRegistry, SubscribersOfEndedConnectionsArePruned) {
  Registry registry(kEpoch);
  const auto id = create(registry, shell_terminal("read x; echo after"));
  // Held here so that the subscribers can still be counted after the registry has let go of the
  // terminal.
  auto shared = *registry.get(id);
  Desk gone(1);
  Desk stays(2);
  gone.attach(registry, id);
  stays.attach(registry, id);
  stays.attach(registry, id);  // again: still one subscription
  EXPECT_EQ(shared->subscriber_count(), 2u);

  gone.hang_up();
  Desk newcomer(3);
  newcomer.attach(registry, id);
  EXPECT_EQ(shared->subscriber_count(), 2u) << "the ended connection went at the next attach";

  newcomer.hang_up();
  // The line ends the script's read, and the output that follows is what makes the terminal
  // publish and drop the desktop that hung up.
  ASSERT_TRUE(at(registry, id)->input(bytes_of("\n"), 0, false));
  EXPECT_TRUE(stays.take_output("after"));
  EXPECT_TRUE(stays.take_exit());
  EXPECT_EQ(shared->subscriber_count(), 1u) << "and at a publish";

  stays.hang_up();
  ASSERT_TRUE(registry.close(id));
  EXPECT_EQ(shared->subscriber_count(), 0u) << "and when the terminal closes";
}

TEST(TerminalRegistry, LoginPathIsCapturedWhenStale) {
  Registry registry(kEpoch);
  EXPECT_EQ(registry.login_env().fresh_path(30s), std::nullopt) << "no capture installed";
  int calls = 0;
  bool succeed = false;
  // The lambda refers to the local counter and switch, so the test can let the capture succeed
  // later and see how often it was really run.
  registry.login_env().set_capture([&]() -> std::optional<EnvPairs> {
    ++calls;
    if (!succeed) return std::nullopt;
    return EnvPairs{{"PATH", "/captured"}};
  });
  EXPECT_EQ(registry.login_env().fresh_path(30s), std::nullopt);
  EXPECT_EQ(registry.login_env().fresh_path(30s), std::nullopt);
  // The time of the last attempt counts, not that of the last success, so a login shell that fails
  // is not run again for each request. The call made before a capture was installed did not count
  // as an attempt.
  EXPECT_EQ(calls, 1) << "a failed capture waits out the maximum age";
  succeed = true;
  // With a maximum age of zero any earlier attempt is too old, which forces a second run. The 30
  // seconds asked for after it are then met by that result, so the count ends at 2.
  EXPECT_EQ(registry.login_env().fresh_path(0s), "/captured");
  EXPECT_EQ(registry.login_env().var("PATH"), "/captured");
  EXPECT_EQ(registry.login_env().fresh_path(30s), "/captured");
  EXPECT_EQ(calls, 2);
}

TEST(InputKinds, AnswersAndKeys) {
  struct Case {
    const char* bytes;
    bool submit;
    InputKind kind;
  };
  // The submit flag outranks the bytes: "ab" alone is nothing, with submit it is an answer, and so
  // is empty input. Without it a line end anywhere makes an answer, a single letter or digit a
  // key, and a lone escape a cancel.
  const Case cases[] = {
      {"y", false, InputKind::Key},       {"7", false, InputKind::Key},       {"\r", false, InputKind::Answer},
      {"a\nb", false, InputKind::Answer}, {"\x1b", false, InputKind::Cancel}, {"ab", false, InputKind::None},
      {"", false, InputKind::None},       {"", true, InputKind::Answer},      {"ab", true, InputKind::Answer},
      {"-", false, InputKind::None},
      // Moves through a question's options, in either cursor mode; anything
      // more is no move.
      {"\x1b[A", false, InputKind::Move}, {"\x1bOB", false, InputKind::Move}, {"\x1b[B\x1b[B", false, InputKind::Move},
      {"\x1b[6~", false, InputKind::Move}, {"\x1b[Bx", false, InputKind::None}, {"\x1b[", false, InputKind::None},
      {"\x1b[5", false, InputKind::None}, {"\x1b[1;5A", false, InputKind::None},
  };
  for (const auto& c : cases) {
    const std::string_view text(c.bytes);
    EXPECT_EQ(classify_input(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), c.submit),
              c.kind)
        << text;
  }
}

// The observation lines of every attention record in the folder, without
// their times.
std::vector<std::string> fed_lines(const std::filesystem::path& folder) {
  // A folder that does not exist yet gives an empty list, so callers can poll. Lines without an
  // "o" field, such as those that name the tracker, are skipped. Files come in no fixed order, so
  // only with one terminal is the last line the latest.
  std::vector<std::string> out;
  if (!std::filesystem::exists(folder)) return out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    std::istringstream text(pty::testing::read_text(e.path()));
    for (std::string line; std::getline(text, line);) {
      const auto o = line.find("\"o\":");
      if (o != std::string::npos) out.push_back(line.substr(o));
    }
  }
  return out;
}

// A meter that reads one agent, which is always at its limit.
class HoldingUsage : public UsageHub {
 public:
  void watch(std::string_view peer, const std::optional<std::string>& agent, const EnvPairs& env) override {
    // Keeps the number of variables instead of the variables, enough to show that the request's
    // environment was passed on.
    watched.emplace_back(peer, env.size());
    if (agent == "codex") metered.emplace_back(peer);
  }
  std::optional<std::string> usage_hold(std::string_view peer, std::int64_t) override {
    // Only peers whose agent was "codex" when they were watched are held; the time passed in plays
    // no part.
    if (std::find(metered.begin(), metered.end(), peer) == metered.end()) return std::nullopt;
    return "codex rate limit";
  }
  std::optional<std::uint64_t> tokens(std::string_view, std::uint64_t) override { return std::nullopt; }
  std::vector<std::pair<std::string, size_t>> watched;
  std::vector<std::string> metered;
};

TEST(TerminalRegistry, AttentionHearsOutputInputAndTheExit) {
  TempDir dir;
  Registry registry(kEpoch, quiet_usage(), Settings{.attention_record = dir.path()});
  // With echo off the typed "y" and Enter cause no output of their own. The bell shares a printf
  // with the text, so one output record can carry both.
  const auto id = create(registry, shell_terminal("stty -echo; printf 'ab\\a'; read x; exit 2"));
  Desk desk;
  desk.attach(registry, id);
  ASSERT_TRUE(desk.take_output("ab"));
  ASSERT_TRUE(at(registry, id)->input(bytes_of("y"), 0, false));
  ASSERT_TRUE(at(registry, id)->input(bytes_of("\r"), 0, false));
  ASSERT_TRUE(desk.take_exit());
  // The exit is observed right after its record is published.
  const std::string exit_line = R"("o":"exit","success":false,"code":2})";
  ASSERT_TRUE(wait_until([&] { return !fed_lines(dir.path()).empty() && fed_lines(dir.path()).back() == exit_line; }));
  const auto names = fed_lines(dir.path());
  EXPECT_NE(std::find(names.begin(), names.end(), R"("o":"bell"})"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), R"("o":"key"})"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), R"("o":"answer"})"), names.end());
  // The bell record follows the output that rang it.
  const auto records = desk.records();
  const auto bell = std::find_if(records.begin(), records.end(), [](const TerminalRecord& r) {
    return std::holds_alternative<terminal::event::Bell>(r.event);
  });
  ASSERT_NE(bell, records.end());
  // Together with the check above, this makes stepping back one record from the bell valid.
  ASSERT_NE(bell, records.begin());
  EXPECT_NE(std::get<terminal::event::Output>((bell - 1)->event).bytes.view().find('\a'), std::string_view::npos);
}

// The usage limit and the question are the ones the terminal's attention
// shows: its screen as the attention tick read it.
TEST(TerminalRegistry, HoldReadsTheAttentionAndTheScreenThenTheUsageMeter) {
  // The cases fix an order of reasons. A usage limit on the screen comes before a hooks review, as
  // in w:c:1, which shows both. What the screen shows comes before the meter: w:c:1 and w:c:6 are
  // metered too, yet only w:c:3, with nothing to report on its screen, gets the meter's reason.
  auto usage = std::make_shared<HoldingUsage>();
  Registry registry(kEpoch, usage);
  struct Case {
    const char* peer;
    const char* screen;  // printed by the terminal's program
    const char* agent;
    std::optional<std::string> reason;
  };
  const Case cases[] = {
      {"w:c:1", "Hooks need review\\n\\342\\235\\257 Trust all and continue\\nUsage limit reached, resets 3pm", "codex",
       "it is at a usage limit (\"Usage limit reached, resets 3pm\")"},
      {"w:c:2", "Hooks need review\\n\\342\\235\\257 Trust all and continue", "claude_code",
       "it asks you to trust its hooks (\"Hooks need review\")"},
      {"w:c:3", "ready", "codex", "codex rate limit"},
      {"w:c:4", "ready", "claude_code", std::nullopt},
      // A question it waits on: a task typed in would answer it.
      {"w:c:5", "Do you want to proceed?\\n\\342\\235\\257 1. Yes\\n  2. No", "claude_code",
       "it waits for your approval (\"Do you want to proceed?\")"},
      {"w:c:6", "  Trust this folder? Codex can read and edit files here.\\n\\342\\200\\272 1. Trust and continue\\n"
                "  2. Quit\\n\\n  enter continue", "codex", "it waits for an answer (\"Trust this folder?\")"},
  };
  for (const auto& c : cases) {
    // The text is printf's format, so its octal escapes and \n are decoded there. A new case must
    // not contain a single quote, and a percent sign would have to be doubled.
    NewTerminal request = shell_terminal(std::string("printf '") + c.screen + "'; sleep 100", c.peer);
    request.agent = c.agent;
    request.kind = AttentionKind::Agent;
    request.env = {{"CODEX_HOME", "/tmp/x"}};
    create(registry, std::move(request));
    // Each pass ticks first, because hold answers from what the last tick read. A tick may meet a
    // half-drawn screen, so the reason is polled and not checked once.
    ASSERT_TRUE(wait_until([&] {
      registry.attention_tick();
      return registry.hold(c.peer) == c.reason;
    }))
        << c.peer << ": " << registry.hold(c.peer).value_or("none");
  }
  EXPECT_EQ(registry.hold("w:c:9"), std::nullopt);

  // The user answers the agent at its limit: a turn begins, and the notice
  // still on its screen holds nothing any more (its hooks review still
  // does).
  const auto limited = registry.find_running("w:c:1");
  ASSERT_TRUE(limited);
  // The carriage return makes this an answer and not mere typing, and an answer is what begins a
  // turn. The limit's text is still on the screen, so the next reason in order, the hooks review,
  // shows through.
  ASSERT_TRUE(at(registry, *limited)->input(bytes_of("go on\r"), 0, false));
  EXPECT_TRUE(wait_until([&] {
    registry.attention_tick();
    return registry.hold("w:c:1") == "it asks you to trust its hooks (\"Hooks need review\")";
  }))
      << registry.hold("w:c:1").value_or("none");
  ASSERT_EQ(usage->watched.size(), 6u);
  // One watch for each terminal created, in order; the 1 is the single CODEX_HOME pair of the
  // request.
  EXPECT_EQ(usage->watched[0], (std::pair<std::string, size_t>{"w:c:1", 1}));
}

TEST(TerminalRegistry, ScreenTextIsTheHostsOwnModel) {
  Registry registry(kEpoch);
  const auto id = create(registry, shell_terminal("printf 'one\\ntwo'; sleep 100"));
  Desk desk;
  desk.attach(registry, id);
  ASSERT_TRUE(desk.take_output("two"));
  // Rows are joined with a line feed, without the carriage returns of the raw output and without
  // the blank rows below the text.
  EXPECT_EQ(at(registry, id)->screen_text(), "one\ntwo");
  EXPECT_EQ(registry.get(8).error(), TerminalError::not_found(8));
}

TEST(AttentionRecord, PrivateFilesOfWhatAttentionWasFed) {
  TempDir dir;
  const auto folder = dir / "deep" / "records";
  ::umask(022);
  Registry registry(kEpoch, quiet_usage(), Settings{.attention_record = folder});
  const auto id = create(registry, shell_terminal("printf hi; read x", "w1:a.b"));
  Desk desk;
  desk.attach(registry, id);
  ASSERT_TRUE(desk.take_output("hi"));
  registry.set_kind("w1:a.b", AttentionKind::Shell);  // the same kind: no line
  registry.set_kind("w1:a.b", AttentionKind::AgentHooks);
  ASSERT_TRUE(at(registry, id)->input(bytes_of("\n"), 0, false));
  ASSERT_TRUE(desk.take_exit());
  std::string text;
  ASSERT_TRUE(wait_until([&] {
    // Each file overwrites the text of the one before, which is enough here because the folder
    // holds a single record, as checked below.
    for (const auto& e : std::filesystem::directory_iterator(folder)) text = pty::testing::read_text(e.path());
    return text.find(",\"o\":\"exit\",\"success\":true,\"code\":0}\n") != std::string::npos;
  })) << text;

  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  // With the umask set above, default modes would come out as 0755 for folders and 0644 for files.
  // The private modes must therefore be asked for explicitly, for the parent folder made along the
  // way as well.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((dir / "deep").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(folder)) files.push_back(e.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(files[0].filename().string().starts_with("w1-a-b-"));
  EXPECT_EQ(files[0].extension(), ".jsonl");
  ASSERT_EQ(::stat(files[0].c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  EXPECT_TRUE(text.starts_with("{\"tracker\":\"shell\"}\n")) << text;
  EXPECT_NE(text.find(",\"o\":\"output\",\"bytes\":2}\n"), std::string::npos) << text;
  // Exactly one such line: the change is noted once, as a line in the same file, and does not
  // start a new record.
  EXPECT_EQ(count_of(text, ",\"tracker\":\"agent_hooks\"}\n"), 1u) << text;
  EXPECT_NE(text.find(",\"o\":\"answer\"}\n"), std::string::npos) << text;
  EXPECT_NE(text.find(",\"o\":\"exit\",\"success\":true,\"code\":0}\n"), std::string::npos) << text;
}

TEST(AttentionRecord, AFolderThatCannotBeMadeMeansNoRecord) {
  TempDir dir;
  // The stream is a temporary, closed at the end of this statement, so a regular file stands where
  // the record would need a folder. The terminal has to work as if no record had been asked for.
  std::ofstream(dir / "file") << "x";
  Registry registry(kEpoch, quiet_usage(), Settings{.attention_record = dir / "file" / "sub"});
  const auto id = create(registry, shell_terminal("printf works"));
  Desk desk;
  desk.attach(registry, id);
  ASSERT_TRUE(desk.take_exit());
  EXPECT_EQ(desk.output(), "works");
}

TEST(AttentionRecordLines, FileNamesKeepLettersAndDigits) {
  EXPECT_EQ(record_file_name("w1:a.b", 12345), "w1-a-b-12345.jsonl");
  // The umlaut is two bytes in UTF-8 but leaves a single dash.
  EXPECT_EQ(record_file_name("k\xC3\xA4se", 1), "k-se-1.jsonl");
}

}  // namespace
}  // namespace korvaled::terminals

// korvale as an agent meets it: the real binary, run with a terminal's
// environment, against a scripted bridge on a temporary socket.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "bridge_wire/command.h"
#include "korvale-cli/testing/scripted_bridge.h"
#include "platform/sys/process.h"
#include "test_support/test_support.h"

namespace {

using bridge_wire::CommandKind;
using korvale_cli::testing::ScriptedBridge;
using Env = std::map<std::string, std::string>;

// The child sees exactly the given variables, plus a default PATH if the caller set none; the
// sandbox tests rely on their own PATH being kept. Standard input is a pipe holding `input`, so
// with the default a read meets end of file instead of the test runner's terminal.
sys::Command korvale_command(const std::vector<std::string>& args, Env env, std::string input = {}) {
  sys::Command command;
  command.program = KORVALE_BIN;
  command.args = args;
  command.inherit_env = false;
  if (!env.contains("PATH")) env["PATH"] = "/usr/local/bin:/usr/bin:/bin";
  command.env = std::move(env);
  command.stdin_mode = sys::StdinMode::Pipe;
  command.stdin_data = std::move(input);
  command.timeout = std::chrono::seconds(90);
  return command;
}

// Runs the tool to its end. A non-zero exit is an ordinary result for the caller to check; failing
// to run at all marks the test as failed and returns a default Output, so the test goes on to its
// own checks.
sys::Output korvale(const std::vector<std::string>& args, Env env = {}, std::string input = {}) {
  auto out = sys::run(korvale_command(args, std::move(env), std::move(input)));
  if (!out) {
    ADD_FAILURE() << out.error().text();
    return {};
  }
  return std::move(*out);
}

// A canvas with two agents, A and B, wired to one scripted bridge.
class KorvaleTool : public ::testing::Test {
 protected:
  // The bridge puts its socket in temp_, so temp_ must be declared before bridge_: members are
  // built in declaration order and destroyed in reverse.
  KorvaleTool() : bridge_(temp_.path()) {
    bridge_.add_peer("terminal-1", "token-of-a", "A");
    bridge_.add_peer("terminal-2", "token-of-b", "B");
  }
  Env terminal_a() const { return bridge_.terminal_env("terminal-1"); }
  Env terminal_b() const { return bridge_.terminal_env("terminal-2"); }

  test_support::TempDir temp_;
  ScriptedBridge bridge_;
};

TEST(KorvaleEntry, VersionNoVerbAndOutsideATerminal) {
  // The extra argument shows that --version wins and what follows it is ignored.
  const auto version = korvale({"--version", "extra"});
  EXPECT_EQ(version.status.code, 0);
  EXPECT_EQ(version.stdout_data, "korvale 0.1.30\n");

  const auto bare = korvale({});
  EXPECT_EQ(bare.status.code, 2);
  EXPECT_EQ(bare.stdout_data, "");
  EXPECT_EQ(bare.stderr_data, "korvale: a command is required; run `korvale help` for usage\n");

  // No bridge variables are passed, so the tool must stop with a message saying where to run it
  // instead of trying to connect.
  const auto list = korvale({"list"});
  EXPECT_EQ(list.status.code, 2);
  EXPECT_EQ(list.stderr_data,
            "korvale: KORVALE_BRIDGE_SOCKET is not set; run this command inside a Korvale terminal\n");
}

// An agent on a new project asks what is shared before anything is: an
// empty list and success; once a file is shared, its path.
TEST(KorvaleEntry, FilesOnANewProjectListsNothingAndSucceeds) {
  test_support::TempDir temp;
  const auto shared = temp.path() / "proj" / ".korvale" / "files";
  // Creates the project folder but not the shared folder below it, so the first call meets a path
  // that doesn't exist yet.
  std::filesystem::create_directories(temp.path() / "proj");
  const Env env{{"KORVALE_FILES", shared.string()}, {"HOME", temp.path().string()}};
  const auto none = korvale({"files"}, env);
  EXPECT_EQ(none.status.code, 0) << none.stderr_data;
  EXPECT_EQ(none.stdout_data, "");
  EXPECT_EQ(none.stderr_data, "");
  test_support::write_file(shared / "plan.md", "# Plan\n");
  const auto one = korvale({"files"}, env);
  EXPECT_EQ(one.status.code, 0) << one.stderr_data;
  // The path is printed in full, one to a line, so an agent can open it from any working
  // directory.
  EXPECT_EQ(one.stdout_data, (shared / "plan.md").string() + "\n");
}

TEST(KorvaleEntry, OutputIntoAReaderThatIsGoneIsNoFailure) {
  // Standard output is a pipe whose reader has already closed it.
  int fds[2];
  // O_CLOEXEC keeps the original descriptors out of the child. The dup2 action below makes a copy
  // on standard output without that flag, so the copy is the one pipe end the child gets.
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  ::close(fds[0]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  char program[] = KORVALE_BIN;
  char verb[] = "help";
  char* argv[] = {program, verb, nullptr};
  // An empty environment is enough, since help needs neither a bridge nor a PATH.
  char* envp[] = {nullptr};
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, program, &actions, nullptr, argv, envp), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // Writing to a pipe without a reader raises SIGPIPE, which ends a process by default. Checking
  // for a normal exit first tells that death apart from an error status, and WEXITSTATUS has a
  // meaning only after a normal exit.
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(KorvaleTool, SendPrintsTheTaskIdAndSendsOneTaskWithAKey) {
  // Words after the recipient are joined with single spaces: "fix" and "it" arrive as the prompt
  // "fix it".
  const auto sent = korvale({"send", "B", "fix", "it"}, terminal_a());
  ASSERT_EQ(sent.status.code, 0) << sent.stderr_data;
  const auto tasks = bridge_.tasks();
  ASSERT_EQ(tasks.size(), 1u);
  // Standard output holds the id and a newline, nothing else, so a script can pass it straight to
  // `wait` or `result`.
  EXPECT_EQ(sent.stdout_data, tasks[0].id + "\n");
  EXPECT_EQ(tasks[0].prompt, "fix it");
  // The user names the peer by its label, B; the task is addressed to the peer's id.
  EXPECT_EQ(tasks[0].recipient, "terminal-2");

  const auto requests = bridge_.requests_of(CommandKind::SendTask);
  ASSERT_EQ(requests.size(), 1u);
  // The request id names the process: "cli-<pid>-1"; the key carries that
  // pid, the wall clock in nanoseconds and the process's first key number.
  std::smatch id;
  // The captured pid is put into the next pattern, so the request id and the key must come from
  // the same process. The match refers to text inside `requests`, which has to stay alive while
  // `id` is used.
  ASSERT_TRUE(std::regex_match(requests[0].request_id, id, std::regex("cli-([0-9]+)-1")));
  const auto* send = requests[0].command.get_if<bridge_wire::WireCommand::SendTask>();
  ASSERT_TRUE(send->idempotency_key);
  // Nanoseconds since 1970 have had 19 digits since 2001, when the count passed 10^18; a clock in
  // microseconds would give 16 and fail the match.
  EXPECT_TRUE(std::regex_match(*send->idempotency_key, std::regex("cli-" + id[1].str() + "-[0-9]{19,}-0")))
      << *send->idempotency_key;
  EXPECT_EQ(requests[0].auth.token, "token-of-a");
}

TEST_F(KorvaleTool, AnUnansweredSendIsSentOnceMoreWithTheSameKeyAndMakesOneTask) {
  // The bridge takes the first line and never answers it.
  bridge_.script_times(CommandKind::SendTask, 1, [](const auto&) { return std::nullopt; });
  const auto sent = korvale({"send", "B", "fix", "it"}, terminal_a());
  ASSERT_EQ(sent.status.code, 0) << sent.stderr_data;

  const auto requests = bridge_.requests_of(CommandKind::SendTask);
  ASSERT_EQ(requests.size(), 2u);
  const auto* first = requests[0].command.get_if<bridge_wire::WireCommand::SendTask>();
  const auto* second = requests[1].command.get_if<bridge_wire::WireCommand::SendTask>();
  // The retry is a new request with its own id but the same key. The key is what lets a bridge
  // recognise a repeat of a send it may already have carried out; a fresh key would risk a second
  // task.
  EXPECT_EQ(first->idempotency_key, second->idempotency_key);
  EXPECT_NE(requests[0].request_id, requests[1].request_id);
  ASSERT_EQ(bridge_.tasks().size(), 1u);
  EXPECT_EQ(sent.stdout_data, bridge_.tasks()[0].id + "\n");
}

TEST_F(KorvaleTool, AskReturnsTheRecipientsResult) {
  // `ask` blocks until the result is in, so it runs in the background while this test plays B.
  auto asker = sys::Child::spawn(korvale_command({"ask", "B", "do", "X"}, terminal_a()));
  ASSERT_TRUE(asker);
  // The spawned process needs time to reach the bridge; B's commands and tasks()[0] below depend
  // on the task being there.
  ASSERT_TRUE(test_support::wait_until([&] { return bridge_.tasks().size() == 1; }, std::chrono::seconds(30)));

  // B takes the task and finishes it.
  const auto next = korvale({"next", "5000"}, terminal_b());
  ASSERT_EQ(next.status.code, 0) << next.stderr_data;
  const std::string id = bridge_.tasks()[0].id;
  EXPECT_NE(next.stdout_data.find("\"id\":\"" + id + "\""), std::string::npos) << next.stdout_data;
  EXPECT_NE(next.stdout_data.find("\"prompt\":\"do X\""), std::string::npos);
  // The id links this result to the waiting `ask`, which then prints the text with a newline
  // added.
  const auto done = korvale({"result", id, "done"}, terminal_b());
  ASSERT_EQ(done.status.code, 0) << done.stderr_data;
  EXPECT_NE(done.stdout_data.find("\"state\":\"completed\""), std::string::npos);

  auto answer = asker->wait();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status.code, 0) << answer->stderr_data;
  EXPECT_EQ(answer->stdout_data, "done\n");
}

TEST_F(KorvaleTool, AskOfAFailedTaskSaysSoAndFails) {
  auto asker = sys::Child::spawn(korvale_command({"ask", "B", "do", "X"}, terminal_a()));
  ASSERT_TRUE(asker);
  ASSERT_TRUE(test_support::wait_until([&] { return bridge_.tasks().size() == 1; }, std::chrono::seconds(30)));
  const std::string id = bridge_.tasks()[0].id;
  // B reports the failure without having called `next`, so a task can be closed straight from the
  // queue. The words after the id are joined into the reason, "no disk space".
  const auto failed = korvale({"result", "--failed", id, "no", "disk", "space"}, terminal_b());
  ASSERT_EQ(failed.status.code, 0) << failed.stderr_data;

  auto answer = asker->wait();
  ASSERT_TRUE(answer);
  // The asker exits with 2 although the exchange itself worked, so a script can't take a failed
  // task for an answer. The reason goes to standard error.
  EXPECT_EQ(answer->status.code, 2);
  EXPECT_EQ(answer->stdout_data, "");
  EXPECT_EQ(answer->stderr_data, "korvale: B reported that task " + id + " failed: no disk space\n");
}

// `next` with nothing queued prints null; a `wait` that ends without the
// result says the task stays open, with the exit status of a task left
// open, and prints nothing a caller could read as the result.
TEST_F(KorvaleTool, NextPrintsNullWhileNothingIsQueuedAndWaitSaysTheTaskStaysOpen) {
  // A wait of 0 ms returns at once rather than holding the call open for a task.
  const auto next = korvale({"next", "0"}, terminal_b());
  EXPECT_EQ(next.status.code, 0) << next.stderr_data;
  EXPECT_EQ(next.stdout_data, "null\n");

  const auto sent = korvale({"send", "B", "later"}, terminal_a());
  ASSERT_EQ(sent.status.code, 0) << sent.stderr_data;
  // Cuts off the newline that `send` prints after the id. The assertion above comes first because
  // on empty output the subtraction would wrap round.
  const std::string id = sent.stdout_data.substr(0, sent.stdout_data.size() - 1);
  const auto wait = korvale({"wait", id, "0"}, terminal_a());
  // Status 3 means "not yet" and is kept apart from 2, the failure status, so a caller can tell a
  // task worth waiting for again from one that went wrong.
  EXPECT_EQ(wait.status.code, 3) << wait.stderr_data;
  EXPECT_EQ(wait.stdout_data, "");
  EXPECT_EQ(wait.stderr_data, "korvale: no result for task " + id + " yet; it stays open: `korvale wait " + id +
                                  "` waits again, `korvale cancel " + id + "` drops it\n");
  // Only the sender may wait for a task: the bridge's refusal is the tool's failure.
  const auto not_mine = korvale({"wait", id, "0"}, terminal_b());
  EXPECT_EQ(not_mine.status.code, 2);
  EXPECT_EQ(not_mine.stderr_data,
            "korvale: only the task sender can wait for its result\n");
}

TEST_F(KorvaleTool, AskTimesOutWithTheQueuedTextWhenTheTaskWasNeverTaken) {
  Env env = terminal_a();
  // With no time allowed, `ask` gives up right after sending, and B has had no chance to take the
  // task.
  env["KORVALE_ASK_TIMEOUT_MS"] = "0";
  const auto asked = korvale({"ask", "B", "anything"}, env);
  EXPECT_EQ(asked.status.code, 2);
  ASSERT_EQ(bridge_.tasks().size(), 1u);
  EXPECT_EQ(asked.stderr_data, "korvale: B never received task " + bridge_.tasks()[0].id + ": it is still queued\n");
  // While the task is still queued the tool doesn't begin waiting for a result, which is why the
  // message can say that B never received it.
  EXPECT_TRUE(bridge_.requests_of(CommandKind::WaitResult).empty());
}

TEST_F(KorvaleTool, PromptFromStandardInputIsSentUnchanged) {
  // A lone "-" as the prompt means standard input. The tab, the quotes and the final newline must
  // all survive: trimming or re-quoting would alter text such as code or a patch.
  const auto sent = korvale({"send", "B", "-"}, terminal_a(), "line one\n\tline \"two\"\n");
  ASSERT_EQ(sent.status.code, 0) << sent.stderr_data;
  ASSERT_EQ(bridge_.tasks().size(), 1u);
  EXPECT_EQ(bridge_.tasks()[0].prompt, "line one\n\tline \"two\"\n");
}

TEST(KorvaleTcpFallback, ReachesTheBridgeOverLoopbackTcpAfterItIdentifiedItself) {
  test_support::TempDir temp;
  // Built by hand instead of using the KorvaleTool fixture, because this bridge must listen on TCP
  // as well.
  ScriptedBridge bridge(temp.path(), ScriptedBridge::Options{.tcp = true});
  bridge.add_peer("terminal-1", "token-of-a", "A");
  bridge.add_peer("terminal-2", "token-of-b", "B");
  // The replaced socket path lies in a folder that doesn't exist, so connecting to it fails, but
  // it keeps the bridge's file name. That name is how the tool knows the TCP listener as its own
  // bridge; the next test changes it and is turned away.
  Env env = bridge.terminal_env("terminal-1");
  // The local socket is out of reach; the same bridge listens on TCP.
  env["KORVALE_BRIDGE_SOCKET"] = (temp.path() / "gone" / bridge.socket_path().filename()).string();
  const auto sent = korvale({"send", "B", "over", "tcp"}, env);
  ASSERT_EQ(sent.status.code, 0) << sent.stderr_data;
  // The send, then the look at B's peer entry that tells whether the task
  // was left undelivered: each over its own connection, identified first.
  const auto requests = bridge.requests();
  // Two commands over two connections, each opened with Identify, make 2 x 2 = 4 requests.
  // Identity is not remembered from one connection to the next.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].command.kind(), CommandKind::Identify);
  EXPECT_EQ(requests[0].auth.token, "");
  EXPECT_EQ(requests[1].command.kind(), CommandKind::SendTask);
  EXPECT_EQ(requests[1].auth.token, "token-of-a");
  EXPECT_EQ(requests[2].command.kind(), CommandKind::Identify);
  EXPECT_EQ(requests[2].auth.token, "");
  EXPECT_EQ(requests[3].command.kind(), CommandKind::Peers);
  EXPECT_EQ(requests[3].auth.token, "token-of-a");
}

TEST(KorvaleTcpFallback, SendsNoTokenToAListenerThatIsNotThisTerminalsBridge) {
  test_support::TempDir temp;
  // Same folder, peer and token as a real bridge, but another endpoint name. The name is thus the
  // one thing that can make the tool refuse.
  ScriptedBridge other(temp.path(), ScriptedBridge::Options{.tcp = true, .endpoint_name = "w-other.sock"});
  other.add_peer("terminal-1", "token-of-a", "A");
  Env env = other.terminal_env("terminal-1");
  // The terminal expects w-mine.sock while the listener answers as w-other.sock; the path is also
  // unreachable, which forces the way over TCP.
  env["KORVALE_BRIDGE_SOCKET"] = (temp.path() / "gone" / "w-mine.sock").string();
  const auto peers = korvale({"peers"}, env);
  EXPECT_EQ(peers.status.code, 2);
  EXPECT_NE(peers.stderr_data.find("isn't this terminal's bridge"), std::string::npos) << peers.stderr_data;
  // Goes through all requests the listener saw: the Peers command must not be among them, as it
  // would have carried the terminal's token.
  for (const auto& request : other.requests()) {
    EXPECT_EQ(request.command.kind(), CommandKind::Identify);
    EXPECT_EQ(request.auth.token, "");
  }
}

TEST(KorvaleTcpTarget, AContainersTcpTargetIsIdentifiedBeforeTheTokenGoesOut) {
  test_support::TempDir temp;
  ScriptedBridge bridge(temp.path(), ScriptedBridge::Options{.tcp = true});
  bridge.add_peer("terminal-1", "token-of-a", "A");
  Env env = bridge.terminal_env("terminal-1");
  // Here TCP is the main target, not a fallback. tcp_port() has a value because the bridge was
  // made with the tcp option.
  env["KORVALE_BRIDGE_SOCKET"] = "tcp://127.0.0.1:" + std::to_string(*bridge.tcp_port());
  env.erase("KORVALE_BRIDGE_TCP");
  const auto tasks = korvale({"tasks"}, env);
  ASSERT_EQ(tasks.status.code, 0) << tasks.stderr_data;
  EXPECT_EQ(tasks.stdout_data, "[]\n");
  const auto requests = bridge.requests();
  // One command on one connection: Identify first, then the command with the token. Naming the
  // address directly doesn't skip the check.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].command.kind(), CommandKind::Identify);
  EXPECT_EQ(requests[0].auth.token, "");
  EXPECT_EQ(requests[1].auth.token, "token-of-a");
}

// ---- sandbox-run

class KorvaleSandboxRun : public ::testing::Test {
 protected:
  // A build is recorded in "$RECORD.build" and a run in "$RECORD", so a test can tell which of the
  // two happened. A run exits with 7, a status that korvale doesn't give in the tests above, so
  // seeing it shows whose status came through.
  KorvaleSandboxRun() {
    // A stand-in engine first on PATH: it records its arguments, one per
    // line, and a build's exit status comes from BUILD_STATUS.
    test_support::write_file(temp_ / "bin" / "docker",
                             "#!/bin/sh\n"
                             "if [ \"$1\" = build ]; then\n"
                             "  for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$RECORD.build\"\n"
                             "  exit \"${BUILD_STATUS:-0}\"\n"
                             "fi\n"
                             "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$RECORD\"\n"
                             "exit 7\n");
    // The file must be executable, or the search along PATH would pass over it.
    std::filesystem::permissions(temp_ / "bin" / "docker", std::filesystem::perms::owner_all);
  }
  Env env() const {
    return {{"PATH", (temp_ / "bin").string() + ":/usr/bin:/bin"},
            {"RECORD", (temp_ / "record").string()},
            {"KORVALE_PEER_ID", "terminal-4"},
            {"KORVALE_PEER_TOKEN", "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"}};
  }
  // Splits at newlines and drops whatever follows the last one, which suits a record whose lines
  // each end in a newline: "build\n-t\n" gives two entries, not three. Empty lines are kept as
  // empty entries.
  static std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
      out.push_back(text.substr(start, nl - start));
    }
    return out;
  }
  test_support::TempDir temp_;
};

TEST_F(KorvaleSandboxRun, BecomesTheEngineWithTheRunArgumentsAndNoToken) {
  // `-e NAME` without a value makes the engine take the variable from its own environment, so the
  // token stays off the command line. The closing "--" and "--rm" belong to the program in the
  // container and must pass through untouched.
  const std::vector<std::string> run_args = {"run",
                                             "--rm",
                                             "-i",
                                             "-t",
                                             "--name",
                                             "korvale-agent-4",
                                             "--init",
                                             "--cap-drop",
                                             "ALL",
                                             "--security-opt",
                                             "no-new-privileges",
                                             "--network",
                                             "bridge",
                                             "-e",
                                             "KORVALE_BRIDGE_SOCKET=/run/korvale/bridge.sock",
                                             "-e",
                                             "KORVALE_PEER_ID",
                                             "-e",
                                             "KORVALE_PEER_TOKEN",
                                             "node:20",
                                             "claude",
                                             "--",
                                             "--rm"};
  // The number after --build counts the arguments that belong to the build: 3 takes "build", "-t"
  // and "korvale-sandbox:1", and the next --note is an option of the tool again. The first "--"
  // ends the tool's options; everything after it goes to the engine. In the literal, the space
  // after \x1b ends the hex escape.
  std::vector<std::string> args = {
      "sandbox-run", "--docker",          "docker", "--note",           "first\nnote", "--build", "3", "build",
      "-t",          "korvale-sandbox:1", "--note", "second \x1b note", "--"};
  args.insert(args.end(), run_args.begin(), run_args.end());
  const auto ran = korvale(args, env());
  // The process became the engine: its exit status is the engine's.
  EXPECT_EQ(ran.status.code, 7) << ran.stderr_data;
  EXPECT_EQ(ran.stderr_data, "Korvale sandbox: first\\nnote\nKorvale sandbox: second \\u{1b} note\n");
  const std::string record = test_support::read_text(temp_ / "record");
  // Comparing the whole list catches an argument that is lost, added, reordered or split,
  // including the second "--".
  EXPECT_EQ(lines_of(record), run_args);
  EXPECT_EQ(lines_of(test_support::read_text(temp_ / "record.build")),
            (std::vector<std::string>{"build", "-t", "korvale-sandbox:1"}));
  // Looks for the first 32 of the token's 64 characters, so a token cut in half would be found
  // too.
  EXPECT_EQ(record.find("0123456789abcdef0123456789abcdef"), std::string::npos);
}

TEST_F(KorvaleSandboxRun, AFailedBuildStopsBeforeTheContainerStarts) {
  Env e = env();
  e["BUILD_STATUS"] = "3";
  const auto ran =
      korvale({"sandbox-run", "--docker", "docker", "--note", "hi", "--build", "1", "build", "--", "run", "image"}, e);
  EXPECT_EQ(ran.status.code, 2);
  EXPECT_EQ(ran.stderr_data,
            "Korvale sandbox: hi\nkorvale: the sandbox image could not be built (docker build: exit status: 3)\n");
  // "record" is written by a run alone, since the build writes "record.build"; its absence shows
  // that the container was not started.
  EXPECT_FALSE(std::filesystem::exists(temp_ / "record"));
}

TEST_F(KorvaleSandboxRun, RefusesAnotherProgramThanTheContainerEngine) {
  // Without this check the arguments after "--" would run as a shell command. The refusal names
  // the program as it was given, in quotes.
  const auto ran = korvale({"sandbox-run", "--docker", "/bin/sh", "--", "run", "-c", "true"}, env());
  EXPECT_EQ(ran.status.code, 2);
  EXPECT_EQ(ran.stderr_data, "korvale: sandbox-run runs Docker or Podman, not \"/bin/sh\"\n");
}

}  // namespace

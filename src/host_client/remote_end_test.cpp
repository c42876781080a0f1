/*
 * Checks the end run in three steps: the exact argument lists that are built, the running of real
 * shell commands with their limits and kills, and the choice of the answer line. The argument
 * lists are compared whole, because order matters to ssh and wsl.exe: what follows the host or
 * --exec belongs to the far command.
 */
#include "host_client/remote_end.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>

#include "test_support/test_support.h"

namespace host_client::remote::end {
namespace {

using namespace std::chrono_literals;
using Args = std::vector<std::string>;
using test_support::TempDir;

TEST(RemoteEndCommand, OverSshOnlyAKnownHostKeyPasses) {
  auto plain = end_service_command("box", 2222, "~/.korvale/bin/korvale-server-1.0", std::nullopt, std::nullopt);
  ASSERT_TRUE(plain);
  // Without an askpass nobody can answer a prompt, so BatchMode makes ssh fail instead of asking.
  // The second command has an askpass and must not carry that option, but still demands a known
  // host key.
  EXPECT_EQ(plain->args, (Args{"-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=yes", "-o", "ConnectTimeout=15",
                               "-o", "ServerAliveInterval=15", "-o", "LogLevel=DEBUG1", "-p", "2222", "--", "box",
                               "~/.korvale/bin/korvale-server-1.0", "--end-service"}));
  auto asking = end_service_command("box", std::nullopt, "korvaled",
                                    AskpassEnv{.program = "/k", .socket = "127.0.0.1:1", .token = "t"}, 4242);
  ASSERT_TRUE(asking);
  EXPECT_EQ(asking->args,
            (Args{"-o", "ConnectTimeout=15", "-o", "ServerAliveInterval=15", "-o", "LogLevel=DEBUG1", "-o",
                  "StrictHostKeyChecking=yes", "--", "box", "korvaled", "--end-service", "--pid", "4242"}));
  EXPECT_EQ(asking->env.at("SSH_ASKPASS_REQUIRE"), "force");
}

TEST(RemoteEndCommand, WslIsAnArgumentList) {
  auto command = wsl_end_service_command("Debian", "/home/me/k", 7);
  ASSERT_TRUE(command);
  EXPECT_EQ(command->program, "wsl.exe");
  EXPECT_EQ(command->args, (Args{"--distribution", "Debian", "--exec", "/home/me/k", "--end-service", "--pid", "7"}));
  EXPECT_EQ(wsl_end_service_command("-x", "/k", std::nullopt).error().text(),
            "protocol error: not a WSL distribution: -x");
  // ssh joins the far command into one line for a shell there, so a path with a blank would fall
  // apart into two words. A host that begins with a dash could be taken for an option.
  EXPECT_FALSE(end_service_command("box", std::nullopt, "a b", std::nullopt, std::nullopt));
  EXPECT_FALSE(end_service_command("-box", std::nullopt, "k", std::nullopt, std::nullopt));
}

sys::Command sh(std::string script) { return sys::Command{.program = "/bin/sh", .args = {"-c", std::move(script)}}; }

TEST(RemoteEndRun, CollectsBoundedOutputsAndTheStatus) {
  auto quiet = run_end(sh("exit 0"), false, nullptr, 10s);
  ASSERT_TRUE(quiet);
  EXPECT_TRUE(quiet->exited);
  EXPECT_EQ(quiet->code, 0);
  EXPECT_EQ(quiet->stdout_text, "");

  // 20,000 bytes go in and 16,384 are kept. The exit code 4 shows that the rest was drained and
  // the command could finish; the lone byte 0xFF on standard error becomes U+FFFD.
  auto chatty =
      run_end(sh("head -c 20000 /dev/zero | tr \"\\0\" o; printf \"x\\377y\" >&2; exit 4"), true, nullptr, 10s);
  ASSERT_TRUE(chatty);
  EXPECT_TRUE(chatty->exited);
  EXPECT_EQ(chatty->code, 4);
  EXPECT_EQ(chatty->stdout_text, std::string(kOutputLimit, 'o'));
  EXPECT_EQ(chatty->stderr_text, "x\xEF\xBF\xBDy");
  EXPECT_FALSE(chatty->timed_out);
}

TEST(RemoteEndRun, AHangingRunIsKilledWithItsGroup) {
  TempDir dir;
  // The sleep is a child of the shell, and its pid is the one recorded: killing the shell alone
  // would leave it running, so only the group kill passes this test.
  auto run = run_end(sh("sleep 60 & echo $! > \"" + (dir / "pid").string() + "\"; wait"), true, nullptr, 300ms);
  ASSERT_TRUE(run);
  EXPECT_TRUE(run->timed_out);
  EXPECT_FALSE(run->exited);
  const pid_t pid = std::stoi(test_support::read_text(dir / "pid"));
  // Polled, because the sleep is not a child of this process, and its pid stays visible until
  // another process reaps it.
  EXPECT_TRUE(test_support::wait_until([&] { return ::kill(pid, 0) != 0; }));
}

TEST(RemoteEndRun, APromptHoldsTheLimit) {
  std::atomic<int> asked{0};
  auto hold = std::make_shared<std::function<bool()>>([&] { return ++asked <= 5; });
  // The first five looks are held and do not count against the 100 ms, so the run times out only
  // after hold has returned false.
  auto run = run_end(sh("exec sleep 60"), true, hold, 100ms);
  ASSERT_TRUE(run);
  EXPECT_TRUE(run->timed_out);
  EXPECT_GT(asked.load(), 5);
}

TEST(RemoteEndRun, AMissingProgramIsTheOnlyError) {
  sys::Command ssh{.program = "ssh", .env = {{"PATH", "/nonexistent"}}};
  // The failure comes from starting the program and carries advice for its name. A command that
  // starts and then fails or hangs still gives an EndRun.
  auto run = run_end(ssh, false, nullptr, 1s);
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().text(), "protocol error: ssh is not installed: install the OpenSSH client");
}

TEST(RemoteEndRun, TheLastAnswerLineDecides) {
  // The "ended" line wins over the "running" line before it, and its carriage return does not
  // disturb the parse.
  EXPECT_EQ(last_end_line("motd\nkorvale-end 1 running pid=7\nkorvale-end 1 ended\r\n"), EndLine(Ended{}));
  EXPECT_EQ(last_end_line("korvale-end 1 refused still-running pid=4242\n"),
            EndLine(Refused{Refusal::StillRunning, 4242}));
  EXPECT_EQ(last_end_line("korvale-end 1 running pid=7 version=1.2.0"), EndLine(Running{7, "1.2.0"}));
  // The prefix alone is not enough: an answer without its pid, or with an unknown reason, gives
  // nothing.
  EXPECT_EQ(last_end_line("korvale-end 1 running\n"), std::nullopt);
  EXPECT_EQ(last_end_line("korvale-end 1 refused bogus\n"), std::nullopt);
  EXPECT_EQ(last_end_line("nothing\n"), std::nullopt);
}

}  // namespace
}  // namespace host_client::remote::end

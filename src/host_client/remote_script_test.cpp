/*
 * Checks `run_script` end to end, with real `sh` processes on this machine and the real ssh
 * against a test sshd. The local cases use a temporary folder as HOME, which also carries files
 * between script and test. The ssh cases put the sshd's wrapper first in reach by setting PATH
 * before the run, and the ScopedEnv has to live until the run is over. Failures are compared by
 * their text, since that is what the caller gets to show.
 */
#include "host_client/remote_script.h"

#include <gtest/gtest.h>
#include <signal.h>

#include "host_client/testing/ssh_server.h"
#include "test_support/test_support.h"

namespace host_client::remote {
namespace {

using namespace std::chrono_literals;
using test_support::TempDir;

TEST(RemoteScript, ReturnsStandardOutputOfASuccessfulScript) {
  TempDir home;
  const HostShell shell{HostShell::Local{home.path()}};
  // The script prints HOME to prove that the shell's own home was set, and the noise on standard
  // error must not show up in the result.
  auto out = run_script(shell, "echo \"$HOME\"; echo noise >&2", std::nullopt);
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_EQ(*out, home.path().string() + "\n");
}

TEST(RemoteScript, AFailedScriptQuotesItsErrorOutputTrimmed) {
  TempDir home;
  // Exit code 3 makes the run fail. The message takes only standard error, without the two leading
  // spaces and the newline, and "out" is dropped.
  auto out = run_script(HostShell{HostShell::Local{home.path()}}, "echo out; echo \"  it broke\" >&2; exit 3",
                        std::nullopt);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().text(), "protocol error: the host said: it broke");
}

TEST(RemoteScript, FeedsTheInputFileWhileDrainingBothOutputs) {
  TempDir home;
  // More than a pipe holds, on both outputs, while the input is written.
  std::string big(3 << 20, 'k');
  test_support::write_file(home / "input", big);
  // The script fills standard error, then standard output, and only then reads its input with
  // `wc`. If either output were left undrained, the script would block there and the upload would
  // never end.
  auto out = run_script(HostShell{HostShell::Local{home.path()}},
                        "head -c 200000 /dev/zero >&2; head -c 200000 /dev/zero | tr \"\\0\" x; wc -c", home / "input");
  ASSERT_TRUE(out) << out.error().text();
  // 200000 letters, then the count 3145728 (3 << 20) in 7 digits and a newline: 200008 bytes, well
  // under the output cap.
  EXPECT_EQ(out->size(), 200000u + std::to_string(big.size()).size() + 1);
  EXPECT_TRUE(out->ends_with(std::to_string(big.size()) + "\n"));
}

TEST(RemoteScript, AnUnreadableInputIsNamed) {
  TempDir home;
  auto out = run_script(HostShell{HostShell::Local{home.path()}}, "cat", home / "missing");
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().text(), "protocol error: " + (home / "missing").string() + ": No such file or directory (os error 2)");
}

TEST(RemoteScript, AScriptPastItsLimitIsKilledWithWhatItStarted) {
  TempDir home;
  // The shell writes down the pid of its background sleep and waits for it, so killing the shell
  // alone would leave the sleep running.
  auto out = run_script(HostShell{HostShell::Local{home.path()}}, "sleep 60 & echo $! > \"$HOME/pid\"; wait",
                        std::nullopt, 300ms);
  ASSERT_FALSE(out);
  // The limit is cut to whole seconds for the message, so 300 ms reads as 0 s.
  EXPECT_EQ(out.error().text(), "protocol error: the host did not finish within 0 s");
  const auto pid = std::stoi(test_support::read_text(home / "pid"));
  // Signal 0 sends nothing and only asks whether the pid exists. It is polled because a killed
  // process keeps its pid until it has been reaped.
  EXPECT_TRUE(test_support::wait_until([&] { return ::kill(pid, 0) != 0; }));
}

TEST(RemoteScript, AMissingSshIsNamed) {
  // No ssh can be found on this PATH, so the spawn itself fails and `missing_tool` words the
  // error.
  test_support::ScopedEnv path("PATH", "/nonexistent");
  auto out = run_script(HostShell{HostShell::Ssh{"box", std::nullopt, std::nullopt}}, "true", std::nullopt);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().text(), "protocol error: ssh is not installed: install the OpenSSH client");
}

TEST(RemoteScript, RunsOverSshWithTheRemoteHome) {
  testing::SshServer sshd;
  test_support::ScopedEnv path("PATH", sshd.path_with_wrapper());
  const HostShell shell{HostShell::Ssh{std::string(testing::SshServer::kHost), std::nullopt, std::nullopt}};
  // HOME has to be the far side's here, as nothing sets it for an ssh run.
  auto out = run_script(shell, "echo \"$HOME\"; uname -s", std::nullopt);
  ASSERT_TRUE(out) << out.error().text() << sshd.log();
  EXPECT_EQ(*out, sshd.remote_home().string() + "\nLinux\n");
}

TEST(RemoteScript, SshRefusalsReachTheCaller) {
  struct Case {
    testing::SshServer::Variant variant;
    std::string words;
  };
  // In each case ssh ends with 255 before the script runs, and `failed_run` turns that into the
  // "ssh to" wording. Every pass starts a server of its own.
  for (const auto& c : {Case{testing::SshServer::Variant::WrongKey, "Permission denied"},
                        Case{testing::SshServer::Variant::UnknownHostKey, "Host key verification failed"},
                        Case{testing::SshServer::Variant::NothingListens, "Connection refused"}}) {
    testing::SshServer sshd(c.variant);
    test_support::ScopedEnv path("PATH", sshd.path_with_wrapper());
    auto out = run_script(HostShell{HostShell::Ssh{std::string(testing::SshServer::kHost), {}, {}}}, "true",
                          std::nullopt);
    ASSERT_FALSE(out) << c.words;
    // ssh's own failure, in its words: the host said nothing.
    EXPECT_TRUE(out.error().text().starts_with("ssh to " + std::string(testing::SshServer::kHost) + " failed: "))
        << out.error().text();
    EXPECT_NE(out.error().text().find(c.words), std::string::npos) << out.error().text();
  }
}

// With an askpass offer an unknown host key is put to the user through the
// askpass program: refused when the answer is no, learnt when it is yes.
TEST(RemoteScript, AnUnknownHostKeyIsAskedNeverTakenSilently) {
  for (const std::string answer : {"no", "yes"}) {
    testing::SshServer sshd(testing::SshServer::Variant::UnknownHostKey);
    test_support::ScopedEnv path("PATH", sshd.path_with_wrapper());
    TempDir dir;
    const auto asked = dir / "asked";
    test_support::write_file(dir / "askpass", "#!/bin/sh\nprintf \"%s\\n\" \"$1\" >> \"" + asked.string() +
                                                  "\"\necho " + answer + "\n");
    std::filesystem::permissions(dir / "askpass", std::filesystem::perms::owner_all);
    // The script above uses neither socket nor token, so any values will do here.
    const AskpassEnv offer{.program = dir / "askpass", .socket = "127.0.0.1:1", .token = "t", .caller = "test"};
    auto out = run_script(HostShell{HostShell::Ssh{std::string(testing::SshServer::kHost), std::nullopt, offer}},
                          "echo in", std::nullopt);
    // Checked for both answers: a "yes" run that succeeded without asking would fail here.
    EXPECT_NE(test_support::read_text(asked).find("continue connecting"), std::string::npos)
        << test_support::read_text(asked);
    if (answer == "no") {
      ASSERT_FALSE(out);
      EXPECT_NE(out.error().text().find("Host key verification failed"), std::string::npos) << out.error().text();
      // A refused key must leave no trace, or the next connect would accept it without a question.
      EXPECT_EQ(test_support::read_text(sshd.known_hosts()), "");
    } else {
      ASSERT_TRUE(out) << out.error().text();
      EXPECT_EQ(*out, "in\n");
      EXPECT_NE(test_support::read_text(sshd.known_hosts()), "");
    }
  }
}

TEST(RemoteScript, AChangedHostKeyIsRefusedWithAdviceEvenWhenAskpassWouldSayYes) {
  testing::SshServer sshd;
  test_support::ScopedEnv path("PATH", sshd.path_with_wrapper());
  TempDir dir;
  sys::Command keygen{.program = "ssh-keygen", .args = {"-q", "-t", "ed25519", "-N", "", "-f", (dir / "k").string()}};
  ASSERT_TRUE(sys::run(keygen).value().status.success());
  // Saves a freshly made key under the server's address, so the key the server really shows
  // differs from the known one. Known hosts on a port other than 22 are written as [address]:port.
  test_support::write_file(sshd.known_hosts(),
                           "[127.0.0.1]:" + std::to_string(sshd.port()) + " " + test_support::read_text(dir / "k.pub"));
  // Says yes to whatever is asked, so the refusal cannot come from the answer.
  test_support::write_file(dir / "askpass", "#!/bin/sh\necho yes\n");
  std::filesystem::permissions(dir / "askpass", std::filesystem::perms::owner_all);
  const AskpassEnv offer{.program = dir / "askpass", .socket = "127.0.0.1:1", .token = "t", .caller = "test"};
  auto out = run_script(HostShell{HostShell::Ssh{std::string(testing::SshServer::kHost), std::nullopt, offer}},
                        "echo in", std::nullopt);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().kind(), ClientError::Kind::Host) << out.error().text();
  // The kind alone would not tell, since a plain exit with 255 is a Host error too. This opening
  // shows that the text is the advice from `explain_ssh`.
  EXPECT_TRUE(out.error().text().starts_with("127.0.0.1 (port " + std::to_string(sshd.port()) +
                                             ") has a different key"))
      << out.error().text();
}

}  // namespace
}  // namespace host_client::remote

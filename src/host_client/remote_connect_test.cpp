/*
 * Tests the remote link from its parts up to whole sessions: greeting parsing, the bounded line
 * read on plain pipes, the wording of failures, then connects against a shell script and against
 * the real program run as a proxy. The lower tests are mostly tables of input and expected result.
 * The connect tests also probe process ids with signal 0, because a transport that outlived its
 * attempt or its session would show in no returned value.
 */
#include "host_client/remote_connect.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "host_client/remote_end.h"
#include "host_client/testing/local_service.h"
#include "platform/sys/pipe.h"
#include "test_support/test_support.h"

namespace host_client::remote {
namespace {

using namespace std::chrono_literals;
namespace hw = host_wire;
namespace terminal = host_wire::terminal;
using test_support::TempDir;

const std::filesystem::path kProgram = KORVALED_PROGRAM;

TEST(RemoteGreeting, ReadsTokenAndVersion) {
  struct Case {
    std::string line;
    std::optional<Greeting> greeting;
  };
  // The first row ends in a carriage return and line feed and the second begins with blanks, so
  // white space around the words must not count: the version is "0.1.30" without the "\r". The
  // "none" answer yields no greeting either, so a caller has to tell it apart from a malformed
  // line by itself.
  const Case cases[] = {
      {"korvale-proxy 1 token=abc version=0.1.30\r\n", Greeting{"abc", "0.1.30"}},
      {"  korvale-proxy 1 token=abc", Greeting{"abc", ""}},
      {"korvale-proxy 1 token=a token=b version=1 version=2 other", Greeting{"b", "2"}},
      {"korvale-proxy 1 version=1", std::nullopt},
      {"korvale-proxy 1 token= version=1", std::nullopt},
      {"korvale-proxy 2 token=abc", std::nullopt},
      {"korvale-proxy 1", std::nullopt},
      {"korvale-proxy 1 none", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_greeting(c.line), c.greeting) << c.line;
}

// The bytes after the line feed belong to the host wire stream, so the reader may not buffer
// ahead. Of the 29 bytes sent it takes 24, and the 5 of "FRAME" must still be in the pipe.
TEST(RemoteGreeting, TheLineIsReadWithoutTakingTheBytesAfterIt) {
  auto pipe = sys::make_pipe().value();
  const std::string sent = "korvale-proxy 1 token=t\nFRAME";
  ASSERT_EQ(::write(pipe.write_end.get(), sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
  // With the write end closed, a reader that had swallowed "FRAME" makes the second read return 0
  // at once, and the test fails instead of hanging.
  pipe.write_end.reset();
  const auto line = read_line_bounded(pipe.read_end.get(), 8192);
  EXPECT_EQ(line.line, "korvale-proxy 1 token=t\n");
  char rest[16] = {};
  EXPECT_EQ(::read(pipe.read_end.get(), rest, sizeof rest), 5);
  EXPECT_EQ(std::string(rest), "FRAME");
}

TEST(RemoteGreeting, ALineIsBoundedAndMustBeText) {
  struct Case {
    std::string bytes;
    LineRead expected;
  };
  // An overlong line comes back cut to the limit with too_long set, not as an error. End of file
  // completes a line that has no line feed. A line with an invalid byte sets error, yet its bytes
  // are still returned.
  const Case cases[] = {
      {std::string(9000, 'a'), {std::string(8192, 'a'), false, true}},
      {"no line feed", {"no line feed", false, false}},
      {"", {"", false, false}},
      {"bad \xff byte\n", {"bad \xff byte\n", true, false}},
  };
  for (const auto& c : cases) {
    auto pipe = sys::make_pipe().value();
    // Written from a thread, so that the test does not depend on the pipe holding all 9000 bytes
    // before anyone reads. The thread owns the write end; its closing as the thread finishes gives
    // the rows without a line feed their end of file.
    std::thread writer([&, fd = std::move(pipe.write_end)]() mutable {
      (void)!::write(fd.get(), c.bytes.data(), c.bytes.size());
    });
    const auto got = read_line_bounded(pipe.read_end.get(), 8192);
    // Joined while the read end is still open: the first row is not read to its end, and writing
    // to a pipe without a reader would raise SIGPIPE.
    writer.join();
    EXPECT_EQ(got.line, c.expected.line);
    EXPECT_EQ(got.error, c.expected.error) << c.bytes.substr(0, 20);
    EXPECT_EQ(got.too_long, c.expected.too_long) << c.bytes.substr(0, 20);
  }
}

TEST(RemoteLinkFailure, WordsTheFailureWithWhatTheFarSideSaid) {
  struct Case {
    std::string collected;
    ClientError::Kind kind;
    std::string text;
  };
  // The same message goes in for each row, so kind and wording depend on the collected text alone.
  // White space around that text is trimmed, a token's value becomes an ellipsis, and ssh's
  // "Permanently added" notice is left out: when it is all there is, the message stands without a
  // colon.
  const Case cases[] = {
      {"", ClientError::Kind::Protocol, "protocol error: the remote host did not answer"},
      {"  ssh: connect refused \n", ClientError::Kind::Protocol,
       "protocol error: the remote host did not answer: ssh: connect refused"},
      {"korvaled --proxy: the terminal service didn't answer within 30 s", ClientError::Kind::Busy,
       "protocol error: the remote host did not answer: korvaled --proxy: the terminal service didn't answer within "
       "30 s"},
      {"korvale-proxy 1 token=secret", ClientError::Kind::Protocol,
       "protocol error: the remote host did not answer: korvale-proxy 1 token=…"},
      {"REMOTE HOST IDENTIFICATION HAS CHANGED\nHost key for box has changed\n", ClientError::Kind::Host, ""},
      // Right after a key was trusted ssh says it saved it, then why it failed.
      {"Warning: Permanently added 'box' (ED25519) to the list of known hosts.\r\nme@box: Permission denied "
       "(publickey).\r\n",
       ClientError::Kind::Protocol, "protocol error: the remote host did not answer: me@box: Permission denied (publickey)."},
      {"Warning: Permanently added 'box' (ED25519) to the list of known hosts.\r\n", ClientError::Kind::Protocol,
       "protocol error: the remote host did not answer"},
  };
  for (const auto& c : cases) {
    const auto error = link_failure("the remote host did not answer", c.collected);
    EXPECT_EQ(error.kind(), c.kind) << c.collected;
    // An empty text leaves the wording unchecked; the changed-key row is the one that uses it, and
    // there the kind is enough.
    if (!c.text.empty()) {
      EXPECT_EQ(error.text(), c.text);
    }
  }
  ErrorCollector collector;
  // The limit is looked at before an append and does not cut the chunk: after three chunks the
  // text holds 12,288 bytes, so the fourth goes in whole and makes 16,384, one more than kLimit.
  // The other 21 are dropped.
  const std::string chunk(4096, 'e');
  for (int i = 0; i < 25; ++i) collector.append(chunk);
  // Appending stops once the text is past the limit: four chunks.
  EXPECT_EQ(collector.text().size(), 4u * 4096u);
  // An invalid byte grows to the three bytes of U+FFFD, so the text can be longer than what was
  // appended: two bytes in, four out.
  ErrorCollector bad_bytes;
  bad_bytes.append("a\xff");
  EXPECT_EQ(bad_bytes.text(), "a\xEF\xBF\xBD");
}

// A far end played by `sh -c script`; its pid is written to `pid_file`.
struct FakeEnd {
  TempDir dir;
  // The shell records its own pid before the script runs, and `exec` in a script keeps that pid,
  // so the file names the very process the connect started.
  sys::Command command(const std::string& script) const {
    return sys::Command{.program = "/bin/sh",
                        .args = {"-c", "echo $$ > \"" + (dir / "pid").string() + "\"; " + script}};
  }
  // Call it only after the attempt has returned: std::stoi throws when the shell has not written
  // its pid yet.
  pid_t pid() const { return std::stoi(test_support::read_text(dir / "pid")); }
};

TEST(RemoteConnect, FailedAttemptsSayWhyAndLeaveNoProcess) {
  struct Case {
    std::string script;
    ClientError::Kind kind;
    std::string text;
  };
  // Silence past the greeting time reads "did not answer", while an early end of the stream reads
  // "closed the connection". The rows that sleep on after their answer show that the attempt ends
  // the transport itself and does not wait the 30 s. Of an unexpected line, 200 characters are
  // quoted at most: the 9000 bytes come back as 200 and an ellipsis.
  const Case cases[] = {
      {"exec sleep 30", ClientError::Kind::Protocol, "protocol error: the remote host did not answer"},
      {"echo gone >&2; exit 1", ClientError::Kind::Protocol,
       "protocol error: the remote host closed the connection: gone"},
      {"exit 0", ClientError::Kind::Protocol, "protocol error: the remote host closed the connection"},
      {"echo korvale-proxy 1 none; exec sleep 30", ClientError::Kind::NoDaemon, "no Korvale service runs there"},
      {"echo hello token=abc; exec sleep 30", ClientError::Kind::Protocol,
       "protocol error: unexpected answer from the remote host: hello token=…"},
      {"echo korvale-proxy 1 token= version=1; exec sleep 30", ClientError::Kind::Protocol,
       "protocol error: unexpected answer from the remote host: korvale-proxy 1 token= version=1"},
      {"head -c 9000 /dev/zero | tr \"\\0\" a; exec sleep 30", ClientError::Kind::Protocol,
       "protocol error: unexpected answer from the remote host: " + std::string(200, 'a') + "…"},
      {"echo \"korvaled --proxy: the terminal service didn't answer within 30 s\" >&2; exit 3",
       ClientError::Kind::Busy,
       "protocol error: the remote host closed the connection: korvaled --proxy: the terminal service didn't answer "
       "within 30 s"},
  };
  // Run with and without a process group of its own, since the transport has to be gone in both
  // modes.
  for (const bool own_group : {false, true}) {
    for (const auto& c : cases) {
      FakeEnd far;
      auto session = connect_via_opts(far.command(c.script), "desk", hw::Access::Writable, false,
                                      ConnectOpts{.greeting_timeout = 300ms, .own_group = own_group});
      ASSERT_FALSE(session) << c.script;
      EXPECT_EQ(session.error().kind(), c.kind) << c.script;
      EXPECT_EQ(session.error().text(), c.text) << c.script;
      // Signal 0 only asks whether the pid exists. A child that is dead but not yet waited for
      // still counts as existing, so the failure proves that it was reaped and not merely killed.
      EXPECT_NE(::kill(far.pid(), 0), 0) << "reaped: " << c.script;
    }
  }
}

TEST(RemoteConnect, AHeldWaitDoesNotRunOut) {
  FakeEnd far;
  std::atomic<int> asked{0};
  // Holds the wait for the first five questions and lets go at the sixth; from then on the 100 ms
  // run out against a far end that stays silent.
  auto hold = std::make_shared<std::function<bool()>>([&] { return ++asked <= 5; });
  auto session = connect_via_opts(far.command("exec sleep 30"), "desk", hw::Access::Writable, false,
                                  ConnectOpts{.greeting_timeout = 100ms, .hold = hold, .own_group = true});
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error().text(), "protocol error: the remote host did not answer");
  EXPECT_GT(asked.load(), 5) << "the wait went on while the prompt held it";
}

TEST(RemoteConnect, AMissingTransportProgramIsNamed) {
  // The PATH leads nowhere, so the program is not found even on a machine that has it, and the
  // advice for its name must come back.
  auto session = connect_via_opts(sys::Command{.program = "wsl.exe", .env = {{"PATH", "/nonexistent"}}}, "desk",
                                  hw::Access::Writable, false, ConnectOpts{});
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error().text(), "protocol error: WSL is not installed: run `wsl --install` in a terminal");
}

// The far side as a second service on this computer, reached exactly like a
// remote one: `korvaled --state-dir <dir> --proxy` as the transport.
TEST(RemoteConnect, AttachesThroughTheProxyAndRunsATerminal) {
  TempDir temp;
  testing::LocalServiceFixture fixture(temp / "far");
  // The fixture alone runs no service: the same set-up with --if-running gives NoDaemon in the
  // next test. It is this plain --proxy run that brings the service up.
  sys::Command proxy = local_proxy_command(kProgram, fixture.data_dir());
  auto session = connect_via_opts(proxy, "desk", hw::Access::Writable, false, ConnectOpts{.own_group = true});
  ASSERT_TRUE(session) << session.error().text();
  EXPECT_FALSE(session->version.empty());
  auto& client = *session->client;

  terminal::op::Create create;
  create.peer_id = "w1:c1:1";
  create.program = terminal::program::LoginShell{};
  create.columns = 80;
  create.rows = 24;
  auto created = client.terminal(create);
  ASSERT_TRUE(created) << created.error().text();
  const auto id = std::get<terminal::result::Created>(*created).terminal_id;
  ASSERT_TRUE(client.terminal(terminal::op::Attach{id, std::nullopt}));
  // The two quotes keep the terminal's echo of the typed line from matching: it shows fa""r, and
  // only the output of the executed command contains "far" followed by a line end.
  ASSERT_TRUE(client.terminal(terminal::op::Input{id, hw::Bytes(std::string_view("echo fa\"\"r\r")), 1, false}));
  std::string output;
  // Output may be split at any byte across records and batches, so the search runs over everything
  // gathered so far. The 10 s bound applies to each batch, not to the whole loop.
  while (output.find("far\r\n") == std::string::npos) {
    auto batch = session->records.recv_for(10s);
    ASSERT_TRUE(batch) << output;
    if (batch->terminal_id != id) continue;
    for (const auto& record : batch->items) {
      if (const auto* out = std::get_if<terminal::event::Output>(&record.event)) output.append(out->bytes.view());
    }
  }

  // Copied first, because the guard moves away with the session on the next line.
  const pid_t transport = session->transport.pid();
  { auto dropped = std::move(*session); }
  EXPECT_NE(::kill(transport, 0), 0) << "the transport ends with the session";

  // --if-running against the service that now runs there still attaches;
  // wait_closed then sees the proxy leave once its input ends.
  proxy.args.insert(proxy.args.end(), "--if-running");
  auto again = connect_via_opts(proxy, "desk", hw::Access::ReadOnly, false, ConnectOpts{});
  ASSERT_TRUE(again) << again.error().text();
  // A limit of zero asks for the present state: the proxy must still be up while the client lives.
  EXPECT_FALSE(again->transport.wait_closed(0ms));
  // Dropping the client ends the proxy's input. As wait_closed kills nothing, its true result
  // means that the proxy left by itself.
  again->client.reset();
  EXPECT_TRUE(again->transport.wait_closed(10s));

  // Ended through the same end run a remote service gets.
  auto probe = end::run_end(end::local_end_service_command(kProgram, fixture.data_dir(), std::nullopt), true, nullptr,
                            60s);
  ASSERT_TRUE(probe);
  // Run without a pid, the command only names the running service. The pid it reports goes into
  // the second run, which ends that service.
  const auto running = end::last_end_line(probe->stdout_text);
  ASSERT_TRUE(running && std::holds_alternative<end::Running>(*running)) << probe->stdout_text;
  const auto pid = std::get<end::Running>(*running).pid;
  auto ended = end::run_end(end::local_end_service_command(kProgram, fixture.data_dir(), pid), true, nullptr, 60s);
  ASSERT_TRUE(ended);
  EXPECT_EQ(end::last_end_line(ended->stdout_text), end::EndLine(end::Ended{})) << ended->stderr_text;
  // Polled, since the process may take a moment to vanish after its answer has been read.
  EXPECT_TRUE(test_support::wait_until([&] { return ::kill(static_cast<pid_t>(pid), 0) != 0; }));
}

TEST(RemoteConnect, IfRunningWithNoServiceIsNoDaemon) {
  TempDir temp;
  testing::LocalServiceFixture fixture(temp / "far");
  sys::Command proxy{.program = kProgram.string(),
                     .args = {"--state-dir", fixture.data_dir().string(), "--proxy", "--if-running"}};
  // An absent service is an answer of the far side and not a broken link, so callers can tell it
  // by its kind.
  auto session = connect_via_opts(proxy, "desk", hw::Access::ReadOnly, false, ConnectOpts{});
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error().kind(), ClientError::Kind::NoDaemon);
}

}  // namespace
}  // namespace host_client::remote

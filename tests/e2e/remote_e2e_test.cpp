// A remote machine as a user meets it: the desktop's own signed servers are
// checked, installed over ssh, started there with --proxy, a login shell
// runs in a terminal on it, and the service there is ended on request with
// nothing left running.
#include <gtest/gtest.h>
#include <signal.h>

#include "host_client/provision.h"
#include "host_client/remote_connect.h"
#include "host_client/remote_end.h"
#include "host_client/testing/local_service.h"
#include "host_client/testing/ssh_server.h"
#include "signing/signing.h"
#include "test_support/test_support.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace hw = host_wire;
namespace terminal = host_wire::terminal;
namespace remote = host_client::remote;
using host_client::testing::SshServer;

// The servers folder and the version are macros the build has to define; the version also forms
// the installed file names checked below.
const fs::path kServers = KORVALE_TEST_SERVER_DIR;
const std::string kVersion = KORVALE_VERSION;
const std::string kHost(SshServer::kHost);

// Each stage feeds the next: provisioning yields the server that every later command names, and
// the probe yields the pid that the end request needs. ASSERT therefore guards the values later
// lines unwrap.
TEST(RemoteMachine, ProvisionConnectTerminalEnd) {
  // Locals are destroyed in reverse order, so this one, declared first, outlasts the changed PATH
  // and the service fixture.
  SshServer sshd;
  test_support::stock_home(sshd.remote_home());
  test_support::ScopedEnv path("PATH", sshd.path_with_wrapper());
  // Whatever the test leaves running there is ended with it.
  host_client::testing::LocalServiceFixture far(sshd.remote_home() / ".local/share/korvale");

  const remote::HostShell shell{remote::HostShell::Ssh{kHost, std::nullopt, std::nullopt}};
  const auto manifest = test_support::read_file(kServers / remote::kManifestFile);
  ASSERT_TRUE(manifest) << "the build signs its servers folder";
  auto server = remote::provision_verified(shell, remote::server_binaries_in(kServers), *manifest,
                                           signing::Keyring::built_in(), kVersion);
  ASSERT_TRUE(server) << server.error().text() << sshd.log();
  const fs::path bin = sshd.remote_home() / ".korvale/bin";
  // The whole listing is compared, so a leftover or extra file fails just as a missing one does.
  EXPECT_EQ(test_support::names_in(bin),
            (std::vector<std::string>{"korvale-" + kVersion, "korvale-server-" + kVersion}));
  // 0700 lets the owner read, write and execute, and gives group and others nothing.
  EXPECT_EQ(test_support::mode_of(bin / ("korvale-" + kVersion)), 0700u);

  auto proxy = remote::ssh_command(kHost, std::nullopt, *server, std::nullopt);
  ASSERT_TRUE(proxy);
  auto session = remote::connect_via_opts(*proxy, "desk-e2e", hw::Access::Writable, false,
                                          remote::ConnectOpts{.greeting_timeout = 45s, .own_group = true});
  ASSERT_TRUE(session) << session.error().text();
  EXPECT_EQ(session->version, kVersion);

  terminal::op::Create create;
  create.peer_id = "w1:c1:1";
  create.program = terminal::program::Command{"bash", {"-l"}};
  create.columns = 100;
  create.rows = 30;
  auto created = session->client->terminal(create);
  ASSERT_TRUE(created) << created.error().text();
  const auto id = std::get<terminal::result::Created>(*created).terminal_id;
  // Attached before any input is sent, so the command's output has a session to reach.
  ASSERT_TRUE(session->client->terminal(terminal::op::Attach{id, std::nullopt}));
  // The terminal echoes the typed line, which holds o""n and the unexpanded $HOME; only the
  // shell's own run can print the joined " on Linux". The \r is Enter.
  ASSERT_TRUE(session->client->terminal(
      terminal::op::Input{id, hw::Bytes(std::string_view("echo \"$HOME\" o\"\"n $(uname -s)\r")), 1, false}));
  const std::string wanted = sshd.remote_home().string() + " on Linux";
  std::string output;
  // The text may be split over several batches, so the search covers all output so far. The 20 s
  // limit starts anew with each batch: it bounds silence, not the whole wait.
  while (output.find(wanted) == std::string::npos) {
    auto batch = session->records.recv_for(20s);
    ASSERT_TRUE(batch) << output;
    if (batch->terminal_id != id) continue;
    for (const auto& record : batch->items) {
      if (const auto* out = std::get_if<terminal::event::Output>(&record.event)) output.append(out->bytes.view());
    }
  }
  // Read before the session is moved from and destroyed in the block below.
  const pid_t transport = session->transport.pid();
  { auto dropped = std::move(*session); }
  // Signal 0 only tests that the pid exists. An unreaped child would still count, so the transport
  // must be both ended and waited for by now.
  EXPECT_NE(::kill(transport, 0), 0);

  // Asked without a pid, the service is reported and left running; that it answers Running here
  // shows it outlived the dropped connection.
  auto probe = remote::end::run_end(
      remote::end::end_service_command(kHost, std::nullopt, *server, std::nullopt, std::nullopt).value(), true,
      nullptr, 60s);
  ASSERT_TRUE(probe);
  const auto running = remote::end::last_end_line(probe->stdout_text);
  ASSERT_TRUE(running && std::holds_alternative<remote::end::Running>(*running)) << probe->stderr_text;
  const auto pid = std::get<remote::end::Running>(*running).pid;

  // The same command with the probed pid ends that service.
  auto ended = remote::end::run_end(
      remote::end::end_service_command(kHost, std::nullopt, *server, std::nullopt, pid).value(), true, nullptr, 60s);
  ASSERT_TRUE(ended);
  EXPECT_EQ(remote::end::last_end_line(ended->stdout_text), remote::end::EndLine(remote::end::Ended{}))
      << ended->stderr_text;
  // The pid can be tested locally because the ssh server runs on this machine. Polled, since the
  // process may vanish slightly after the answer.
  EXPECT_TRUE(test_support::wait_until([&] { return ::kill(static_cast<pid_t>(pid), 0) != 0; }));

  // Asking once more must find nothing, so the query itself does not start a service.
  auto after = remote::end::run_end(
      remote::end::end_service_command(kHost, std::nullopt, *server, std::nullopt, std::nullopt).value(), true,
      nullptr, 60s);
  ASSERT_TRUE(after);
  EXPECT_EQ(remote::end::last_end_line(after->stdout_text), remote::end::EndLine(remote::end::NotRunning{}));
}

}  // namespace

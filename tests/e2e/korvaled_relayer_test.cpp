// Work carried between two machines while no desktop relays the canvas:
// this machine's korvaled reaches the other machine's korvaled through ssh
// (a test sshd on loopback) and carries the task there and its result back.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "host_client/testing/ssh_server.h"
#include "korvaled/testing/test_client.h"
#include "test_support/test_support.h"

namespace {

using namespace std::chrono_literals;
using host_client::testing::SshServer;
using korvaled::testing::ServiceOptions;
using korvaled::testing::ServiceProcess;
using korvaled::testing::WireClient;
namespace fs = std::filesystem;
namespace hw = host_wire;
namespace body = host_wire::body;
namespace terminal = host_wire::terminal;

const bool kProgramChosen = [] { return ::setenv("KORVALED_BIN", KORVALED_PROGRAM, 0) == 0; }();

const hw::bridge::LayerKey kLayer{"w", "c", "base"};

// A (node 1) works here, B (node 2) on the machine "far"; each machine's
// copy names the other's agent by the host it is on.
hw::bridge::Topology seen_from(bool home) {
  hw::bridge::Topology topology;
  topology.layer = kLayer;
  const std::optional<std::string> a_host = home ? std::nullopt : std::optional<std::string>("local");
  const std::optional<std::string> b_host = home ? std::optional<std::string>("far") : std::nullopt;
  topology.agents = {{1, "A", std::nullopt, "shell", false, a_host}, {2, "B", std::nullopt, "codex", false, b_host}};
  topology.edges = {{1, 2, hw::bridge::ConnectionKind::Peer}};
  topology.revision = 1;
  return topology;
}

std::uint64_t open(WireClient& desk, std::uint64_t node, std::string script) {
  terminal::op::Create create;
  create.peer_id = "w:c:" + std::to_string(node);
  create.program = terminal::program::Command{"/bin/sh", {"-c", std::move(script)}};
  create.columns = 200;
  create.rows = 50;
  return desk.open_attached(std::move(create));
}

void type(WireClient& desk, std::uint64_t id, std::string_view text) {
  auto written = desk.terminal(terminal::op::Input{id, hw::Bytes(text), 0, false});
  ASSERT_TRUE(written && std::holds_alternative<terminal::result::Written>(*written));
}

// The plan a desktop leaves behind: B's machine "far" reached through the
// test sshd, relayed while no desktop is open.
body::RelayPlan far_plan() {
  hw::relay::PlannedMachine machine;
  machine.key = "far";
  machine.target = hw::relay::target::Ssh{std::string(SshServer::kHost), std::nullopt, std::nullopt, KORVALED_PROGRAM};
  machine.state = hw::relay::readiness::Ready{};
  machine.topology = seen_from(false);
  machine.unattended = true;
  return body::RelayPlan{kLayer, hw::relay::RelayPlan{"desk", 0, {machine}}};
}

std::string logs_of(const fs::path& state) {
  std::string log;
  for (const auto& name : test_support::names_in(state / "logs")) log += test_support::read_text(state / "logs" / name);
  return log;
}

std::string audit_of(const fs::path& state) { return test_support::read_text(state / "audit" / "host.jsonl"); }

TEST(Relayer, AnAskCrossesToAnotherMachineAndItsResultComesBackWithNoDesktopRelaying) {
  SshServer sshd;
  test_support::TempDir temp;
  // The far machine's service, where its own `korvaled --proxy` finds it.
  const fs::path far_state = sshd.remote_home() / ".local/share/korvale";
  auto far = ServiceProcess::start(far_state);
  ASSERT_TRUE(far) << far.error();
  auto far_desk = (*far)->attached("desk");
  ASSERT_TRUE(far_desk);
  ASSERT_TRUE(far_desk->bridge_sync(seen_from(false)));
  const auto b = open(*far_desk, 2,
                      "echo B-READY; while IFS= read -r line; do case \"$line\" in "
                      "*'[korvale] Task '*) id=${line#*'[korvale] Task '}; id=${id%% *}; "
                      "korvale result \"$id\" 42 >/dev/null && echo \"ANSWERED-$id\";; esac; done");
  ASSERT_NE(b, 0u);
  ASSERT_TRUE(far_desk->wait_output(b, "B-READY")) << far_desk->output(b);

  // This machine's service runs ssh through the test's client config.
  ServiceOptions options;
  options.env["PATH"] = sshd.path_with_wrapper();
  auto home = ServiceProcess::start(temp.path() / "home", options);
  ASSERT_TRUE(home) << home.error();
  auto desk = (*home)->attached("desk");
  ASSERT_TRUE(desk);
  ASSERT_TRUE(desk->bridge_sync(seen_from(true)));
  const auto a = open(*desk, 1, "exec /bin/sh -i");
  ASSERT_NE(a, 0u);

  auto stored = desk->call(far_plan());
  ASSERT_TRUE(stored && std::holds_alternative<body::RelayPlanStored>(*stored));

  type(*desk, a, "korvale ask B 'print 42'; echo \"ASK-EXIT-$?\"\r");
  ASSERT_TRUE(desk->wait_output(a, "ASK-EXIT-0", 150s))
      << desk->output(a) << "\n--- B:\n" << far_desk->output(b) << "\n--- here:\n" << logs_of((*home)->state_dir())
      << "\n--- there:\n" << logs_of(far_state) << "\n--- sshd:\n" << sshd.log();
  // The result carries the service's note that git was not synced, as the task did.
  EXPECT_NE(desk->output(a).find("42\r\nGit was not synced (Korvale relayed this while the canvas was closed)"),
            std::string::npos)
      << desk->output(a);
  const std::string typed = far_desk->output(b);
  EXPECT_NE(typed.find("print 42"), std::string::npos) << typed;
  EXPECT_NE(typed.find("Git was not synced (Korvale relayed this while the canvas was closed)"), std::string::npos)
      << typed;

  // Both crossings are in this machine's audit log, carried by the service.
  std::string audit;
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        audit = audit_of((*home)->state_dir());
        return audit.find("\"result\":true") != std::string::npos;
      },
      10s))
      << audit;
  EXPECT_NE(audit.find(R"("kind":"cross_host_task","canvas":"w:c","task":"task-)"), std::string::npos) << audit;
  EXPECT_NE(audit.find(R"("from_host":"local","to_host":"far","result":false,"by":"service")"), std::string::npos)
      << audit;
  EXPECT_NE(audit.find(R"("from_host":"far","to_host":"local","result":true,"by":"service")"), std::string::npos)
      << audit;
}

// The far service is reached but has never had this canvas: it refuses
// the topology, and its words become what the agents here see.
TEST(Relayer, AFarServiceWithoutTheCanvasIsShownWithItsRefusal) {
  SshServer sshd;
  test_support::TempDir temp;
  auto far = ServiceProcess::start(sshd.remote_home() / ".local/share/korvale");
  ASSERT_TRUE(far) << far.error();
  ServiceOptions options;
  options.env["PATH"] = sshd.path_with_wrapper();
  auto home = ServiceProcess::start(temp.path() / "home", options);
  ASSERT_TRUE(home) << home.error();
  auto desk = (*home)->attached("desk");
  ASSERT_TRUE(desk);
  ASSERT_TRUE(desk->bridge_sync(seen_from(true)));
  const auto a = open(*desk, 1, "exec /bin/sh -i");
  ASSERT_NE(a, 0u);
  auto stored = desk->call(far_plan());
  ASSERT_TRUE(stored && std::holds_alternative<body::RelayPlanStored>(*stored));

  type(*desk, a,
       "until korvale peers | grep -q 'this canvas is not on this machine; open it in Korvale first'; do sleep 0.2; "
       "done; echo NOTE-\"SEEN\"\r");
  ASSERT_TRUE(desk->wait_output(a, "NOTE-SEEN", 60s)) << desk->output(a) << "\n--- here:\n"
                                                      << logs_of((*home)->state_dir());
}

// ssh refuses the service's key: the agents here see B's machine waiting
// for a sign-in, in words, not ssh's own.
TEST(Relayer, AMachineThatRefusesTheKeyIsShownAsWaitingForASignIn) {
  SshServer sshd(SshServer::Variant::WrongKey);
  test_support::TempDir temp;
  ServiceOptions options;
  options.env["PATH"] = sshd.path_with_wrapper();
  auto home = ServiceProcess::start(temp.path() / "home", options);
  ASSERT_TRUE(home) << home.error();
  auto desk = (*home)->attached("desk");
  ASSERT_TRUE(desk);
  ASSERT_TRUE(desk->bridge_sync(seen_from(true)));
  const auto a = open(*desk, 1, "exec /bin/sh -i");
  ASSERT_NE(a, 0u);
  auto stored = desk->call(far_plan());
  ASSERT_TRUE(stored && std::holds_alternative<body::RelayPlanStored>(*stored));

  type(*desk, a,
       "until korvale peers | grep -q 'waiting for sign-in to korvale-test-remote'; do sleep 0.2; done; "
       "echo NOTE-\"SEEN\"\r");
  ASSERT_TRUE(desk->wait_output(a, "NOTE-SEEN", 60s)) << desk->output(a) << "\n--- sshd:\n" << sshd.log();
  EXPECT_EQ(desk->output(a).find("Permission denied"), std::string::npos) << desk->output(a);
}

}  // namespace

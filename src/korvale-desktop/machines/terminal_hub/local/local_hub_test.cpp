// The local hub against the real korvaled of this build, in a state folder
// of the test's own: bringing the service up, keeping it, restarting a
// service of another version once, and a missing service program.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "diag/logging.h"
#include "files/testing/git_test_repo.h"
#include "host_client/testing/local_service.h"
#include "korvale-desktop/machines/terminal_hub/hub_inner.h"
#include "korvale-desktop/machines/terminal_hub/relay/relay_port.h"
#include "korvale-desktop/testing/hub_fixtures.h"
#include "platform/sys/process.h"
#include "platform/sys/thread_set.h"
#include "test_support/test_support.h"

namespace korvale_desktop::machines::terminal_hub {
namespace {

using korvale_desktop::testing::StartedHub;
using test_support::TempDir;
using test_support::wait_until;
using namespace std::chrono_literals;

const std::filesystem::path kProgram = KORVALED_PROGRAM;
constexpr std::string_view kAloneVariable = "KORVALE_TEST_HUB_ALONE";

bool connected(const TerminalHub& hub) { return hub.state().connected() && hub.service_pid().has_value(); }

std::string failure(const TerminalHub& hub) {
  const HubState state = hub.state();
  return state.failure() ? *state.failure() : std::string();
}

// A copy of the service program in a folder of the test's own, which the
// test may take away and put back.
std::filesystem::path own_program(const TempDir& temp) {
  const auto dir = temp / "bin";
  std::filesystem::create_directories(dir);
  const auto target = dir / "korvaled";
  std::error_code linked;
  std::filesystem::create_hard_link(kProgram, target, linked);
  if (linked) std::filesystem::copy_file(kProgram, target);
  return target;
}

TEST(LocalHub, AFreshStateFolderGetsTheServiceBesideTheProgram) {
  TempDir temp;
  host_client::testing::LocalServiceFixture fixture(temp / "data");
  StartedHub hub(fixture.data_dir(), "desk-a", HubConfig{});
  ASSERT_TRUE(wait_until([&] { return connected(hub.hub); }, 60s)) << failure(hub.hub);

  const auto pid = static_cast<pid_t>(*hub->service_pid());
  const auto args = host_client::testing::command_line(pid);
  const auto flag = std::find(args.begin(), args.end(), "--state-dir");
  ASSERT_NE(flag, args.end());
  ASSERT_NE(flag + 1, args.end());
  EXPECT_TRUE(std::filesystem::equivalent(*(flag + 1), fixture.data_dir()));
  const auto self = std::filesystem::read_symlink("/proc/self/exe");
  EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe"), self.parent_path() / "korvaled");
  EXPECT_FALSE(hub->restart_offer());
  EXPECT_TRUE(std::holds_alternative<service_probe::NotRunning>(hub->local_service()));
  EXPECT_TRUE(hub->service_build().has_value());
  EXPECT_EQ(hub->probe_service(), ProbeResult(static_cast<std::uint32_t>(pid)));

  // The worker and the connection's threads are the hub's: its stop joins
  // them all while the service still runs.
  EXPECT_GT(shared(hub.hub).connection_threads->running(), 1u);
  hub->stop();
  EXPECT_EQ(shared(hub.hub).connection_threads->running(), 0u);
}

TEST(LocalHub, AKilledServiceIsStartedAgainAfterThePause) {
  TempDir temp;
  host_client::testing::LocalServiceFixture fixture(temp / "data");
  const auto program = own_program(temp);
  StartedHub hub(fixture.data_dir(), "desk-a", HubConfig{.daemon_path = program});
  ASSERT_TRUE(wait_until([&] { return connected(hub.hub); }, 60s)) << failure(hub.hub);
  const auto old = *hub->service_pid();

  // The program has gone when its service dies (an update under way), so
  // the first start fails and the hub says when it tries again.
  std::filesystem::rename(program, temp / "bin" / "elsewhere");
  ASSERT_EQ(::kill(static_cast<pid_t>(old), SIGKILL), 0);
  ASSERT_TRUE(wait_until([&] { return failure(hub.hub).ends_with("Retrying in 1 s."); }, 60s)) << failure(hub.hub);
  EXPECT_TRUE(failure(hub.hub).starts_with("could not start korvaled: ")) << failure(hub.hub);
  const auto waiting = hub->retry();
  ASSERT_TRUE(waiting);
  EXPECT_EQ(waiting->seconds, 1u);
  ASSERT_TRUE(wait_until([&] { return failure(hub.hub).ends_with("Retrying in 2 s."); }, 60s)) << failure(hub.hub);

  // The user ends the service that did not answer: it has stopped already,
  // so the hub says so, tries at once and starts its pauses over.
  hub->end_service(old);
  ASSERT_TRUE(wait_until([&] { return failure(hub.hub).ends_with("Retrying in 1 s."); }, 60s)) << failure(hub.hub);
  EXPECT_EQ(hub->take_notices(),
            std::vector<std::string>{"The terminal service had already stopped; starting a new one"});

  std::filesystem::rename(temp / "bin" / "elsewhere", program);
  ASSERT_TRUE(wait_until([&] { return connected(hub.hub); }, 60s)) << failure(hub.hub);
  EXPECT_NE(*hub->service_pid(), old);
  EXPECT_FALSE(hub->retry());
  EXPECT_FALSE(hub->restarting());
}

// The lines of the day's log files that hold `needle`.
std::vector<std::string> logged(const std::filesystem::path& folder, std::string_view needle) {
  std::vector<std::string> lines;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    std::istringstream text(test_support::read_text(entry.path()));
    for (std::string line; std::getline(text, line);) {
      if (line.find(needle) != std::string::npos) lines.push_back(line);
    }
  }
  return lines;
}

TEST(LocalHub, AServiceOfAnotherVersionIsRestartedOnceOnly) {
  TempDir temp;
  host_client::testing::LocalServiceFixture fixture(temp / "data");
  diag::init_logging_with_files("info", {}, temp / "logs", "desktop");
  {
    StartedHub hub(fixture.data_dir(), "desk-a", HubConfig{.daemon_path = kProgram, .app_version = "0.0.1-other"});
    ASSERT_TRUE(wait_until([&] { return connected(hub.hub); }, 60s)) << failure(hub.hub);
    ASSERT_TRUE(wait_until([&] {
      diag::flush();
      return !logged(temp / "logs", "installed korvaled does not match this app; not restarting again").empty();
    }));
    const auto connections = logged(temp / "logs", "connected to korvaled");
    ASSERT_EQ(connections.size(), 2u) << "one restart, then no more";
    std::vector<std::uint32_t> pids;
    for (const auto& line : connections) {
      std::smatch found;
      ASSERT_TRUE(std::regex_search(line, found, std::regex("pid=([0-9]+)"))) << line;
      pids.push_back(static_cast<std::uint32_t>(std::stoul(found[1])));
    }
    EXPECT_NE(pids[0], pids[1]);
    EXPECT_EQ(hub->service_pid(), pids[1]);
    EXPECT_FALSE(hub->restart_offer());
    const auto warning = logged(temp / "logs", "not restarting again");
    ASSERT_EQ(warning.size(), 1u);
    EXPECT_NE(warning[0].find("daemon=" + std::string(build_info::version())), std::string::npos) << warning[0];
    EXPECT_NE(warning[0].find("app=0.0.1-other"), std::string::npos) << warning[0];
  }
  diag::init_console_logging("info", {});
}

// A checkout the hub is asked to watch: its host tells of each move ahead
// of the next outbox answer, from the first connection on, and is asked
// again by the hub's next connection after the service died.
TEST(LocalHub, AWatchedCheckoutsMovesAreToldFromTheFirstConnectionAndAfterAReconnect) {
  TempDir temp;
  const files::testing::GitRepo repo;
  repo.init();
  repo.git({"commit", "-q", "--allow-empty", "-m", "first"});
  const test_support::ScopedEnv roots("KORVALE_SERVER_RUNNABLE_ROOTS", repo.path().string());
  host_client::testing::LocalServiceFixture fixture(temp / "data");
  StartedHub hub(fixture.data_dir(), "desk-a", HubConfig{.daemon_path = kProgram});
  const std::string root = repo.path().string();
  hub->watch_checkout(root);
  ASSERT_TRUE(wait_until([&] { return connected(hub.hub); }, 60s)) << failure(hub.hub);
  ASSERT_TRUE(wait_until([&] { return hub->checkout_told(root).has_value(); }, 60s));
  const CheckoutTold first = *hub->checkout_told(root);
  EXPECT_EQ(first.moves, 0u);

  const host_wire::bridge::LayerKey layer{"w", "c", "base"};
  host_wire::bridge::Topology topology;
  topology.layer = layer;
  topology.revision = 1;
  hub->bridge_sync(topology);
  const HubPort port(layer, hub.hub);
  ASSERT_TRUE(wait_until([&] { return port.outbox().has_value(); }, 60s));
  EXPECT_EQ(hub->checkout_told(root), first) << "nothing moved";
  repo.git({"commit", "-q", "--allow-empty", "-m", "second"});
  ASSERT_TRUE(port.outbox());
  EXPECT_EQ(hub->checkout_told(root), (CheckoutTold{first.generation, 1}));

  fixture.end_service();
  ASSERT_TRUE(wait_until(
      [&] {
        const auto told = hub->checkout_told(root);
        return told && told->generation != first.generation;
      },
      120s))
      << failure(hub.hub);
  EXPECT_EQ(hub->checkout_told(root)->moves, 0u);
}

TEST(LocalHub, WithoutTheServiceProgramBesideItTheHubSaysSoAndStops) {
  if (const char* state = std::getenv(kAloneVariable.data())) {
    // Run by the test below from a folder without korvaled.
    StartedHub hub(state, "desk-a", HubConfig{});
    ASSERT_TRUE(wait_until([&] { return !failure(hub.hub).empty(); }, 30s));
    std::printf("hub: %s\n", failure(hub.hub).c_str());
    auto answer = hub->login_path();
    sys::RecvStatus status = sys::RecvStatus::Ok;
    (void)answer.wait_for(5s, &status);
    std::printf("worker: %s\n", status == sys::RecvStatus::Closed ? "ended" : "still running");
    return;
  }
  TempDir temp;
  const auto alone = temp / "alone";
  std::filesystem::create_directories(alone);
  const auto self = std::filesystem::read_symlink("/proc/self/exe");
  const auto copy = alone / self.filename();
  std::error_code linked;
  std::filesystem::create_hard_link(self, copy, linked);
  if (linked) std::filesystem::copy_file(self, copy);

  sys::Command command;
  command.program = copy.string();
  command.args = {"--gtest_filter=LocalHub.WithoutTheServiceProgramBesideItTheHubSaysSoAndStops"};
  command.env[std::string(kAloneVariable)] = (temp / "data").string();
  command.timeout = 120s;
  auto ran = sys::run(command);
  ASSERT_TRUE(ran);
  EXPECT_TRUE(ran->status.success()) << ran->stdout_data << ran->stderr_data;
  EXPECT_NE(ran->stdout_data.find("hub: The terminal service (korvaled) is not installed next to the app\n"),
            std::string::npos)
      << ran->stdout_data;
  EXPECT_NE(ran->stdout_data.find("worker: ended\n"), std::string::npos) << ran->stdout_data;
  EXPECT_FALSE(std::filesystem::exists(temp / "data" / "run" / "korvaled.json")) << "no service was started";
}

}  // namespace
}  // namespace korvale_desktop::machines::terminal_hub

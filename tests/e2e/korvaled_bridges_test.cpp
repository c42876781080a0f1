// The bridges as agents meet them in korvaled's terminals: a desktop syncs a
// canvas layer, terminals of that layer get their bridge through their
// environment, the korvale tool in one terminal asks an agent in another,
// and hook events come in over loopback HTTP.
#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>

#include "bridge_net/endpoint_name.h"
#include "bridge_wire/frame.h"
#include "host_client/endpoint.h"
#include "korvaled/testing/hook_client.h"
#include "korvaled/testing/test_client.h"
#include "platform/sys/pipe.h"
#include "platform/sys/process.h"
#include "platform/sys/unix_socket.h"
#include "test_support/other_user.h"
#include "test_support/test_support.h"

namespace {

using namespace std::chrono_literals;
using korvaled::testing::env_value;
using korvaled::testing::hook_port;
using korvaled::testing::hook_post;
using korvaled::testing::hook_status;
using korvaled::testing::ServiceOptions;
using korvaled::testing::ServiceProcess;
using test_support::status_kib;
using test_support::thread_count;
using korvaled::testing::WireClient;
namespace fs = std::filesystem;
namespace hw = host_wire;
namespace body = host_wire::body;
namespace terminal = host_wire::terminal;

const bool kProgramChosen = [] { return ::setenv("KORVALED_BIN", KORVALED_PROGRAM, 0) == 0; }();

const hw::bridge::LayerKey kLayer{"w", "c", "base"};

// Agent A (node 1, a shell) wired to agent B (node 2), and a lone node 7.
hw::bridge::Topology wired_topology() {
  hw::bridge::Topology topology;
  topology.layer = kLayer;
  topology.agents = {{1, "A", std::nullopt, "shell", false, std::nullopt},
                     {2, "B", std::nullopt, "codex", false, std::nullopt},
                     {7, "Solo", std::nullopt, "shell", true, std::nullopt}};
  topology.edges = {{1, 2, hw::bridge::ConnectionKind::Peer}};
  topology.revision = 1;
  return topology;
}

// A (node 1, a shell) wired to B (2) and C (3), agents read from their
// screens; no program-specific watch touches what is typed into them.
hw::bridge::Topology screen_agents() {
  hw::bridge::Topology topology;
  topology.layer = kLayer;
  topology.agents = {{1, "A", std::nullopt, "shell", false, std::nullopt},
                     {2, "B", std::nullopt, "aider", false, std::nullopt},
                     {3, "C", std::nullopt, "aider", false, std::nullopt}};
  topology.edges = {{1, 2, hw::bridge::ConnectionKind::Peer}, {1, 3, hw::bridge::ConnectionKind::Peer}};
  topology.revision = 1;
  return topology;
}

// A script for an agent's terminal: it reads what is typed in up to the
// last line of a task, notes the task's id in $id, says `got`, then runs
// `then`.
std::string takes_a_task(std::string_view got, std::string_view then) {
  return fmt::format(
      "echo READY; while IFS= read -r line; do case \"$line\" in *'[korvale] Task '*) id=${{line#*'[korvale] Task "
      "'}}; id=${{id%% *}};; esac; case \"$line\" in *'completes this task'*) break;; esac; done; echo {}; {}",
      got, then);
}

unsigned mode_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

bool lower_hex(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

class Bridges : public ::testing::Test {
 protected:
  void SetUp() override {
    // For the tests that weigh what the service holds.
    auto started = ServiceProcess::start(temp_.path(), korvaled::testing::measured_memory());
    ASSERT_TRUE(started) << started.error();
    service_ = std::move(*started);
    desk_ = service_->attached("desk");
    ASSERT_TRUE(desk_);
  }

  std::string sync(const hw::bridge::Topology& topology) {
    auto endpoint = desk_->bridge_sync(topology);
    if (!endpoint) ADD_FAILURE() << "bridge_sync not answered with bridge_synced";
    return endpoint.value_or("");
  }

  // A terminal of node `node` on the layer, attached so that its output comes here.
  std::uint64_t open(std::uint64_t node, terminal::TerminalProgram program) {
    terminal::op::Create create;
    create.peer_id = "w:c:" + std::to_string(node);
    create.program = std::move(program);
    create.columns = 200;
    create.rows = 50;
    const auto id = desk_->open_attached(std::move(create));
    if (id == 0) ADD_FAILURE() << "terminal not created and attached";
    return id;
  }

  void type(std::uint64_t id, std::string_view text) {
    auto written = desk_->terminal(terminal::op::Input{id, hw::Bytes(text), 0, false});
    ASSERT_TRUE(written && std::holds_alternative<terminal::result::Written>(*written));
  }

  static terminal::TerminalProgram shell(std::string script) {
    return terminal::program::Command{"/bin/sh", {"-c", std::move(script)}};
  }

  // The service killed and started again on the same state folder, the
  // desktop attached again and the layer synced.
  void kill_and_restart(const hw::bridge::Topology& topology) {
    ASSERT_EQ(::kill(service_->pid(), SIGKILL), 0);
    ASSERT_TRUE(service_->wait_exit(10s));
    desk_.reset();
    service_.reset();
    // The killed service left its endpoint file; the next one is ready when it writes its own.
    fs::remove(temp_.path() / "run" / "korvaled.json");
    auto again = ServiceProcess::start(temp_.path());
    ASSERT_TRUE(again) << again.error();
    service_ = std::move(*again);
    desk_ = service_->attached("desk");
    ASSERT_TRUE(desk_);
    sync(topology);
  }

  // The first task id in a terminal's output.
  std::string task_id_in(std::uint64_t id) {
    std::smatch found;
    const std::string out = desk_->output(id);
    if (!std::regex_search(out, found, std::regex("task-[0-9a-z]+-[0-9]+"))) return {};
    return found[0].str();
  }

  test_support::TempDir temp_;
  std::unique_ptr<ServiceProcess> service_;
  std::unique_ptr<WireClient> desk_;
};

TEST_F(Bridges, SyncStartsTheLayersBridgeAndStoresItsTopologyOnce) {
  const std::string endpoint = sync(wired_topology());
  EXPECT_EQ(endpoint, bridge_net::endpoint_name("w", "c", "base"));
  EXPECT_TRUE(fs::exists(service_->socket_dir() / endpoint));
  EXPECT_EQ(mode_of(service_->run_dir()), 0700u);
  EXPECT_EQ(mode_of(service_->socket_dir()), 0700u);
  const fs::path stored = temp_.path() / "workspaces" / "w" / "bridge" / (endpoint + ".topology.json");
  ASSERT_TRUE(fs::exists(stored));
  EXPECT_EQ(mode_of(stored), 0600u);
  const auto written = fs::last_write_time(stored);
  struct stat first {};
  ASSERT_EQ(::stat(stored.c_str(), &first), 0);

  EXPECT_EQ(sync(wired_topology()), endpoint);
  struct stat second {};
  ASSERT_EQ(::stat(stored.c_str(), &second), 0);
  EXPECT_EQ(second.st_ino, first.st_ino) << "an identical sync rewrote the file";
  EXPECT_EQ(fs::last_write_time(stored), written);

  // A layer without a bridge has an empty queue, and starting none.
  auto queued = desk_->call(body::BridgeQueue{hw::bridge::LayerKey{"w", "other", "base"}});
  ASSERT_TRUE(queued && std::holds_alternative<body::BridgeQueued>(*queued));
  EXPECT_TRUE(std::get<body::BridgeQueued>(*queued).tasks.empty());
  EXPECT_FALSE(fs::exists(service_->socket_dir() / bridge_net::endpoint_name("w", "other", "base")));
}

TEST_F(Bridges, ATerminalReachesItsBridgeThroughItsEnvironmentUntilItCloses) {
  const std::string endpoint = sync(wired_topology());
  const auto id = open(7, shell("env; echo ENV-DONE; exec /bin/sh -i"));
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(desk_->wait_output(id, "ENV-DONE")) << desk_->output(id);
  const std::string env = desk_->output(id);

  EXPECT_EQ(env_value(env, "KORVALE_BRIDGE_SOCKET"), (service_->socket_dir() / endpoint).string());
  EXPECT_EQ(env_value(env, "KORVALE_PEER_ID"), "terminal-7");
  const auto token = env_value(env, "KORVALE_PEER_TOKEN");
  ASSERT_TRUE(token);
  EXPECT_EQ(token->size(), 64u);
  EXPECT_TRUE(lower_hex(*token)) << *token;
  const auto tool = env_value(env, "KORVALE_BRIDGE_CLI");
  ASSERT_TRUE(tool);
  EXPECT_EQ(fs::path(*tool).filename(), "korvale");
  EXPECT_EQ(fs::path(*tool).parent_path(), fs::path(KORVALED_PROGRAM).parent_path());
  const auto path = env_value(env, "PATH");
  ASSERT_TRUE(path);
  EXPECT_TRUE(path->starts_with(fs::path(*tool).parent_path().string() + ":")) << *path;

  // The tool, run in that terminal, is known to the bridge.
  type(id, "korvale peers >/dev/null && echo PEERS-\"OK\"\r");
  ASSERT_TRUE(desk_->wait_output(id, "PEERS-OK", 30s)) << desk_->output(id);

  // With the terminal closed, its credentials open nothing any more.
  sys::Command peers;
  peers.program = *tool;
  peers.args = {"peers"};
  peers.env = {{"KORVALE_BRIDGE_SOCKET", *env_value(env, "KORVALE_BRIDGE_SOCKET")},
               {"KORVALE_PEER_ID", "terminal-7"},
               {"KORVALE_PEER_TOKEN", *token}};
  peers.env_remove = {"KORVALE_BRIDGE_TCP"};
  auto before = sys::run(peers);
  ASSERT_TRUE(before);
  EXPECT_EQ(before->status.code, 0) << before->stderr_data;
  ASSERT_TRUE(desk_->terminal(terminal::op::Close{id}));
  auto after = sys::run(peers);
  ASSERT_TRUE(after);
  EXPECT_NE(after->status.code, 0) << after->stdout_data;
}

TEST_F(Bridges, AnAskTypedIntoAWiredTerminalIsAnsweredByItsResult) {
  sync(wired_topology());
  // B's "agent" reads what is typed into its terminal and reports 42 for
  // every task it is given.
  const auto b = open(2, shell("echo B-READY; while IFS= read -r line; do case \"$line\" in "
                               "*'[korvale] Task '*) id=${line#*'[korvale] Task '}; id=${id%% *}; "
                               "korvale result \"$id\" 42 >/dev/null && echo \"ANSWERED-$id\";; esac; done"));
  const auto a = open(1, shell("exec /bin/sh -i"));
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  ASSERT_TRUE(desk_->wait_output(b, "B-READY")) << desk_->output(b);

  type(a, "korvale ask B 'print 42'; echo \"ASK-EXIT-$?\"\r");
  ASSERT_TRUE(desk_->wait_output(a, "ASK-EXIT-0", 90s)) << desk_->output(a) << "\n--- B:\n" << desk_->output(b);
  const std::string asked = desk_->output(a);
  // The shell's prompt may come out after the typed line's echo, so only
  // the answer and the exit status after it are fixed.
  EXPECT_NE(asked.find("42\r\nASK-EXIT-0"), std::string::npos) << asked;
  const std::string typed = desk_->output(b);
  EXPECT_NE(typed.find("[korvale] Task "), std::string::npos) << typed;
  EXPECT_NE(typed.find(" from A"), std::string::npos) << typed;
  EXPECT_NE(typed.find("print 42"), std::string::npos) << typed;
  // B's own line after its result may come out after A has its answer.
  EXPECT_TRUE(desk_->wait_output(b, "ANSWERED-task-")) << desk_->output(b);
}

// Raw input for an agent whose terminal runs nothing is answered as its
// screen would be, not as a failure to write.
TEST_F(Bridges, RawInputForAnAgentWithoutARunningTerminalSaysSo) {
  sync(wired_topology());
  const auto a = open(1, shell("exec /bin/sh -i"));
  ASSERT_NE(a, 0u);
  type(a, "korvale ask B --raw 'ls\\r'; echo \"RAW-EXIT-$?\"\r");
  // The typed line's echo holds "RAW-EXIT-$?"; the status comes on a line of its own.
  ASSERT_TRUE(desk_->wait_output(a, "\nRAW-EXIT-", 60s)) << desk_->output(a);
  const std::string said = desk_->output(a);
  EXPECT_NE(said.find("B has no running terminal"), std::string::npos) << said;
  EXPECT_EQ(said.find("RAW-EXIT-0"), std::string::npos) << said;
}

// An agent whose terminal does not run takes its task once it runs again:
// its sender hears why the task waits, and the ask ends with the answer.
TEST_F(Bridges, AnAskOfAStoppedAgentGoesInOnceItsTerminalRunsAgain) {
  sync(wired_topology());
  const auto a = open(1, shell("exec /bin/sh -i"));
  ASSERT_NE(a, 0u);
  type(a, "korvale ask B 'print 42'; echo \"ASK-EXIT-$?\"\r");
  ASSERT_TRUE(desk_->wait_output(a, "its terminal is not running. It is queued and goes out when that clears", 60s))
      << desk_->output(a);
  const auto b = open(2, shell("echo B-READY; while IFS= read -r line; do case \"$line\" in "
                               "*'[korvale] Task '*) id=${line#*'[korvale] Task '}; id=${id%% *}; "
                               "korvale result \"$id\" 42 >/dev/null && echo \"ANSWERED-$id\";; esac; done"));
  ASSERT_NE(b, 0u);
  ASSERT_TRUE(desk_->wait_output(a, "\nASK-EXIT-", 120s)) << desk_->output(a) << "\n--- B:\n" << desk_->output(b);
  EXPECT_NE(desk_->output(a).find("42\r\nASK-EXIT-0"), std::string::npos) << desk_->output(a);
  EXPECT_TRUE(desk_->wait_output(b, "ANSWERED-task-")) << desk_->output(b);
}

// An ask of an agent whose program has exited (its node reads "Process
// exited (0)") ends at once with the task open and says why, rather than
// waiting out its budget; started again, the agent takes the task.
TEST_F(Bridges, AnAskOfAnAgentWhoseProgramExitedEndsAtOnceWithTheTaskOpen) {
  sync(wired_topology());
  const auto b = open(2, shell("echo B-DONE; exit 0"));
  ASSERT_NE(b, 0u);
  ASSERT_TRUE(desk_->watch_records(
      b, [](const terminal::TerminalRecord& r) { return std::holds_alternative<terminal::event::Exited>(r.event); },
      60s))
      << desk_->output(b);
  const auto a = open(1, shell("exec /bin/sh -i"));
  ASSERT_NE(a, 0u);
  type(a, "korvale ask B 'print 42'; echo \"ASK-EXIT-$?\"\r");
  ASSERT_TRUE(desk_->wait_output(a, "\nASK-EXIT-", 120s)) << desk_->output(a);
  const std::string said = desk_->output(a);
  EXPECT_NE(said.find("B's program exited (0); task "), std::string::npos) << said;
  EXPECT_NE(said.find(" goes in if B is started again. Task "), std::string::npos) << said;
  EXPECT_NE(said.find("ASK-EXIT-3"), std::string::npos) << said;
  // Said once, as it is: never first that the task goes out soon.
  EXPECT_EQ(said.find("It is queued and goes out when that clears"), std::string::npos) << said;

  const auto again = open(2, shell("echo B-READY; IFS= read -r line; echo \"B-GOT $line\"; exec sleep 1000"));
  ASSERT_NE(again, 0u);
  EXPECT_TRUE(desk_->wait_output(again, "B-GOT ", 60s)) << desk_->output(again);
}

// The agent's terminal ends while it holds the task: its sender's ask ends
// with that, not with the budget.
TEST_F(Bridges, AnAskWhoseRecipientsTerminalEndsFailsWithWhy) {
  sync(wired_topology());
  // B's "agent" reads the first line typed into it and ends.
  const auto b = open(2, shell("echo B-READY; IFS= read -r line; echo \"B-GOT $line\"; exit 0"));
  const auto a = open(1, shell("exec /bin/sh -i"));
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  ASSERT_TRUE(desk_->wait_output(b, "B-READY")) << desk_->output(b);
  type(a, "korvale ask B 'never answered'; echo \"ASK-EXIT-$?\"\r");
  ASSERT_TRUE(desk_->wait_output(b, "B-GOT ", 60s)) << desk_->output(b);
  ASSERT_TRUE(desk_->wait_output(a, "\nASK-EXIT-", 90s)) << desk_->output(a);
  const std::string said = desk_->output(a);
  // Korvale failed it, not B: the ask does not say B reported it.
  EXPECT_EQ(said.find("B reported that task"), std::string::npos) << said;
  EXPECT_NE(said.find(" for B failed: B's terminal ended before it reported a result; send the task again"),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find("ASK-EXIT-0"), std::string::npos) << said;
}

// B's agent is restarted while it holds the task: a new terminal takes its
// node before the old one ends, so a terminal runs there all along. The
// program the task was typed into is gone all the same.
TEST_F(Bridges, AnAskWhoseRecipientIsRestartedFailsWithWhy) {
  sync(screen_agents());
  const auto b = open(2, shell(takes_a_task("B-GOT", "IFS= read -r quit; exit 0")));
  const auto a = open(1, shell("exec /bin/sh -i"));
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  ASSERT_TRUE(desk_->wait_output(b, "READY")) << desk_->output(b);
  type(a, "KORVALE_ASK_TIMEOUT_MS=60000 korvale ask B 'never answered'; echo \"ASK-EXIT-$?\"\r");
  ASSERT_TRUE(desk_->wait_output(b, "B-GOT", 60s)) << desk_->output(b);

  const auto restarted = open(2, shell("echo B2-READY; exec sleep 1000"));
  ASSERT_NE(restarted, 0u);
  ASSERT_TRUE(desk_->wait_output(restarted, "B2-READY")) << desk_->output(restarted);
  type(b, "quit\r");
  ASSERT_TRUE(desk_->wait_output(a, "\nASK-EXIT-", 90s)) << desk_->output(a);
  const std::string said = desk_->output(a);
  EXPECT_NE(said.find("failed: B was restarted before it reported a result; send the task again"), std::string::npos)
      << said;
  EXPECT_EQ(said.find("ASK-EXIT-0"), std::string::npos) << said;
}

// The service is killed with its terminals: the task B was given died with
// B's program and fails with why, while the one C never got is still C's.
TEST_F(Bridges, AfterTheServiceRestartsATaskTypedInFailsWithWhyAndOneNeverTypedInIsStillTaken) {
  sync(screen_agents());
  const auto b = open(2, shell(takes_a_task("B-GOT", "exec sleep 1000")));
  const auto a = open(1, shell("exec /bin/sh -i"));
  ASSERT_NE(a, 0u);
  ASSERT_TRUE(desk_->wait_output(b, "READY")) << desk_->output(b);
  type(a, "korvale send B 'typed in'; echo \"SEND-EXIT-$?\"\r");
  ASSERT_TRUE(desk_->wait_output(a, "SEND-EXIT-0", 30s)) << desk_->output(a);
  ASSERT_TRUE(desk_->wait_output(b, "B-GOT", 30s)) << desk_->output(b);
  const std::string typed_in = task_id_in(a);
  ASSERT_FALSE(typed_in.empty()) << desk_->output(a);
  // C has no terminal: its task waits in the queue.
  type(a, "korvale send C 'later' >/dev/null; echo \"QUEUED-EXIT-$?\"\r");
  ASSERT_TRUE(desk_->wait_output(a, "QUEUED-EXIT-0", 30s)) << desk_->output(a);

  kill_and_restart(screen_agents());
  const auto a2 = open(1, shell("exec /bin/sh -i"));
  ASSERT_NE(a2, 0u);
  type(a2, "korvale wait " + typed_in + " 0; echo \"WAIT-EXIT-$?\"\r");
  ASSERT_TRUE(desk_->wait_output(a2, "\nWAIT-EXIT-0", 30s)) << desk_->output(a2);
  const std::string waited = desk_->output(a2);
  EXPECT_NE(waited.find("\"state\":\"failed\",\"content\":\"Korvale restarted before B reported a result; send the "
                        "task again\""),
            std::string::npos)
      << waited;

  const auto c = open(3, shell("exec /bin/sh -i"));
  ASSERT_NE(c, 0u);
  type(c, "korvale next 0; echo \"NEXT-EXIT-$?\"\r");
  ASSERT_TRUE(desk_->wait_output(c, "\nNEXT-EXIT-0", 30s)) << desk_->output(c);
  EXPECT_NE(desk_->output(c).find("\"prompt\":\"later\""), std::string::npos) << desk_->output(c);
}

// B stops at a question while it holds the task: A's ask says so at once,
// and goes on waiting until B, answered, reports.
TEST_F(Bridges, AnAskSaysWhenItsRecipientWaitsOnAQuestion) {
  sync(screen_agents());
  const auto b = open(2, shell(takes_a_task("B-GOT",
                                            "printf 'Overwrite config.toml? (y/n) '; read answer; "
                                            "korvale result \"$id\" 42 >/dev/null; exec sleep 1000")));
  const auto a = open(1, shell("exec /bin/sh -i"));
  ASSERT_NE(a, 0u);
  ASSERT_TRUE(desk_->wait_output(b, "READY")) << desk_->output(b);
  type(a, "korvale ask B 'tidy the config'; echo \"ASK-EXIT-$?\"\r");
  ASSERT_TRUE(
      desk_->wait_output(a, "korvale: B is waiting for approval: \"Overwrite config.toml? (y/n)\"; task task-", 60s))
      << desk_->output(a) << "\n--- B:\n"
      << desk_->output(b);
  EXPECT_EQ(desk_->output(a).find("\nASK-EXIT-"), std::string::npos) << desk_->output(a);
  type(b, "y\r");
  ASSERT_TRUE(desk_->wait_output(a, "\nASK-EXIT-", 60s)) << desk_->output(a);
  EXPECT_NE(desk_->output(a).find("42\r\nASK-EXIT-0"), std::string::npos) << desk_->output(a);
}

// How B leaves off a task without a result, and what A's ask says of it.
struct LeftOff {
  const char* name;
  const char* how;   // what B's script does once it has the task
  const char* says;  // what A's ask says of it
};
void PrintTo(const LeftOff& l, std::ostream* os) { *os << l.name; }

class AskEnds : public Bridges, public ::testing::WithParamInterface<LeftOff> {};

// A (an agent's terminal, here a shell) asks B, and B leaves off the task
// without a result. A's ask ends then with status 3, saying what happened
// and that the task stays open: A has heard the task's end, so the result B
// reports later is not typed into A as a new turn; `korvale wait` gets it.
TEST_P(AskEnds, WhenItsRecipientLeftOffTheTaskWithTheTaskOpenAndTheLaterResultIsNotTypedIn) {
  auto topology = wired_topology();
  topology.agents[0].agent = "aider";  // A is an agent: results nobody waits for are typed into it
  sync(topology);
  const auto b = open(2, shell(takes_a_task("B-GOT", std::string(GetParam().how) +
                                                         " && echo LEFT-OFF; IFS= read -r go; korvale result \"$id\" 42 "
                                                         ">/dev/null && echo REPORTED; exec sleep 1000")));
  const auto a = open(1, shell("exec /bin/sh -i"));
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  ASSERT_TRUE(desk_->wait_output(b, "READY")) << desk_->output(b);
  type(a, "korvale ask B 'look at it'; echo \"ASK-EXIT-$?\"\r");
  ASSERT_TRUE(desk_->wait_output(b, "LEFT-OFF", 60s)) << desk_->output(b);
  ASSERT_TRUE(desk_->wait_output(a, "\nASK-EXIT-", 60s)) << desk_->output(a) << "\n--- B:\n" << desk_->output(b);
  const std::string said = desk_->output(a);
  EXPECT_NE(said.find("\nASK-EXIT-3"), std::string::npos) << said;
  EXPECT_NE(said.find(GetParam().says), std::string::npos) << said;
  const std::string id = task_id_in(a);
  EXPECT_NE(said.find(". Task " + id + " stays open: `korvale wait " + id + "` waits for its result, `korvale cancel " +
                      id + "` drops it"),
            std::string::npos)
      << said;

  type(b, "go\r");
  ASSERT_TRUE(desk_->wait_output(b, "REPORTED", 60s)) << desk_->output(b);
  type(a, "korvale wait " + id + "; echo \"WAIT-EXIT-$?\"\r");
  ASSERT_TRUE(desk_->wait_output(a, "WAIT-EXIT-0", 60s)) << desk_->output(a);
  EXPECT_NE(desk_->output(a).find("\"content\":\"42\""), std::string::npos) << desk_->output(a);
  EXPECT_EQ(desk_->output(a).find("[korvale] Result for Task " + id), std::string::npos) << desk_->output(a);
}

INSTANTIATE_TEST_SUITE_P(
    TurnEndedInterruptedOrAtALimit, AskEnds,
    ::testing::Values(
        LeftOff{"TurnEnded",
                "korvale codex-notify '{\"type\":\"agent-turn-complete\",\"thread-id\":\"t-1\","
                "\"last-assistant-message\":\"Looked at it.\"}'",
                "korvale: B stopped working without reporting a result for task task-"},
        LeftOff{"Interrupted", "echo '{\"hook_event_name\":\"Interrupt\"}' | korvale agent-event",
                "korvale: B was interrupted (a question it asked was denied, or Esc was pressed) and waits at its "
                "prompt without a result for task task-"},
        LeftOff{"AtAUsageLimit", "echo \"You've hit your usage limit. Try again later.\"",
                "korvale: B can't go on with task task-"}),
    [](const ::testing::TestParamInfo<LeftOff>& info) { return std::string(info.param.name); });

// The service goes away while an ask waits: the ask says it cannot reach
// its bridge while it goes on trying, not only when its time is up.
TEST_F(Bridges, AnAskSaysWhenItCannotReachItsBridge) {
  sync(screen_agents());
  const auto b = open(2, shell(takes_a_task("B-GOT", "exec sleep 1000")));
  const auto a = open(1, shell("env; echo ENV-DONE; exec sleep 1000"));
  ASSERT_NE(a, 0u);
  ASSERT_TRUE(desk_->wait_output(a, "ENV-DONE")) << desk_->output(a);
  ASSERT_TRUE(desk_->wait_output(b, "READY")) << desk_->output(b);
  // The ask runs outside the service's terminals, so it outlives the service.
  const fs::path said = temp_.path() / "ask-stderr.txt";
  sys::Command command;
  command.program = "/bin/sh";
  command.args = {"-c", "exec \"$0\" ask B 'hold on' 2>\"$1\"",
                  env_value(desk_->output(a), "KORVALE_BRIDGE_CLI").value_or(""), said.string()};
  command.inherit_env = false;
  for (const char* name : {"KORVALE_BRIDGE_SOCKET", "KORVALE_PEER_ID", "KORVALE_PEER_TOKEN", "PATH"}) {
    if (auto value = env_value(desk_->output(a), name)) command.env[name] = *value;
  }
  auto asker = sys::Child::spawn(command);
  ASSERT_TRUE(asker) << asker.error().text();
  ASSERT_TRUE(desk_->wait_output(b, "B-GOT", 60s)) << desk_->output(b);

  ASSERT_EQ(::kill(service_->pid(), SIGKILL), 0);
  ASSERT_TRUE(service_->wait_exit(10s));
  desk_.reset();
  service_.reset();
  EXPECT_TRUE(test_support::wait_until(
      [&] { return test_support::read_text(said).find("korvale: still waiting for task task-") != std::string::npos; },
      60s))
      << test_support::read_text(said);
  EXPECT_FALSE(asker->exit_status().has_value()) << "the ask gave up: " << test_support::read_text(said);
  EXPECT_NE(test_support::read_text(said).find("the Korvale bridge"), std::string::npos)
      << test_support::read_text(said);
}

TEST_F(Bridges, ATaskWhoseSenderHeardItWasTakenSurvivesTheServiceBeingKilled) {
  sync(wired_topology());
  const auto a = open(1, shell("exec /bin/sh -i"));
  ASSERT_NE(a, 0u);
  // B has no terminal: the task waits in the queue.
  type(a, "korvale send B 'later' >/dev/null; echo \"SEND-EXIT-$?\"\r");
  ASSERT_TRUE(desk_->wait_output(a, "SEND-EXIT-0", 30s)) << desk_->output(a);
  kill_and_restart(wired_topology());
  auto queued = desk_->call(body::BridgeQueue{kLayer});
  ASSERT_TRUE(queued && std::holds_alternative<body::BridgeQueued>(*queued));
  const auto& tasks = std::get<body::BridgeQueued>(*queued).tasks;
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].sender, 1u);
  EXPECT_EQ(tasks[0].recipient, 2u);
}

TEST_F(Bridges, AnAgentsCanvasIntentIsAnsweredByTheDesktopAndItsAddressesOpenThere) {
  sync(wired_topology());
  ASSERT_TRUE(desk_->call(body::IntentsSubscribe{}));
  ASSERT_TRUE(desk_->call(body::UrlsSubscribe{}));
  const auto id = open(7, shell("exec /bin/sh -i"));
  ASSERT_NE(id, 0u);

  type(id, "korvale recruit Helper --preset shell; echo \"RECRUIT-EXIT-$?\"\r");
  auto intent = desk_->push([](const hw::FrameBody& f) { return std::holds_alternative<body::CanvasIntent>(f); }, 30s);
  ASSERT_TRUE(intent) << desk_->output(id);
  const auto& request = std::get<body::CanvasIntent>(*intent).payload;
  EXPECT_EQ(request.layer, kLayer);
  EXPECT_EQ(request.requester, 7u);
  auto answered = desk_->call(body::IntentResult{request.id, hw::canvas::outcome::Recruited{9, "Helper"}});
  ASSERT_TRUE(answered);
  ASSERT_TRUE(desk_->wait_output(id, "RECRUIT-EXIT-0", 30s)) << desk_->output(id);
  EXPECT_NE(desk_->output(id).find("recruited Helper (terminal-9)"), std::string::npos) << desk_->output(id);

  type(id, "korvale open https://example.invalid/page\r");
  auto url = desk_->push([](const hw::FrameBody& f) { return std::holds_alternative<body::OpenUrl>(f); }, 30s);
  ASSERT_TRUE(url) << desk_->output(id);
  EXPECT_EQ(std::get<body::OpenUrl>(*url).url, "https://example.invalid/page");
}

TEST_F(Bridges, EveryBridgeKindIsServed) {
  sync(wired_topology());
  host_wire::relay::RelayPlan plan;
  plan.desktop_id = "desk";
  const std::vector<hw::FrameBody> requests = {
      body::BridgeQueue{kLayer},
      body::BridgeOutbox{kLayer},
      body::RelayPlan{kLayer, plan},
      body::NotesSubscribe{},
      body::IntentsSubscribe{},
      body::UrlsSubscribe{},
      body::IntentResult{"no-such-intent", hw::canvas::outcome::Refused{"no"}},
      body::ForwardAck{kLayer, "no-such-item"},
      body::ForwardReject{kLayer, "no-such-item", "full"},
  };
  for (const auto& request : requests) {
    auto answer = desk_->call(request);
    ASSERT_TRUE(answer) << request.kind_name();
    EXPECT_FALSE(std::holds_alternative<body::UnsupportedOperation>(*answer)) << request.kind_name();
  }
  auto outbox = desk_->call(body::BridgeOutbox{kLayer});
  ASSERT_TRUE(outbox && std::holds_alternative<body::BridgeOutboxItems>(*outbox));
  EXPECT_TRUE(std::get<body::BridgeOutboxItems>(*outbox).items.empty());
}

TEST_F(Bridges, RemovingACanvasTakesItsBridgesSocketsAndStateFilesAway) {
  const std::string endpoint = sync(wired_topology());
  const hw::bridge::LayerKey other{"w", "kept", "base"};
  hw::bridge::Topology kept = wired_topology();
  kept.layer = other;
  const std::string kept_endpoint = sync(kept);
  const fs::path bridge_folder = temp_.path() / "workspaces" / "w" / "bridge";
  ASSERT_TRUE(fs::exists(service_->socket_dir() / endpoint));
  ASSERT_TRUE(fs::exists(bridge_folder / (endpoint + ".topology.json")));

  auto removed = desk_->call(body::CanvasRemove{"w", "c", std::nullopt});
  ASSERT_TRUE(removed && std::holds_alternative<body::CanvasRemoved>(*removed));
  EXPECT_FALSE(fs::exists(service_->socket_dir() / endpoint));
  EXPECT_FALSE(fs::exists(bridge_folder / (endpoint + ".topology.json")));
  EXPECT_TRUE(fs::exists(service_->socket_dir() / kept_endpoint));
  EXPECT_TRUE(fs::exists(bridge_folder / (kept_endpoint + ".topology.json")));
}

// The post with its request line's version replaced ("" drops it and its space).
std::string with_version(std::string post, std::string_view version) {
  const size_t at = post.find(" HTTP/1.1\r\n");
  post.replace(at, 9, version.empty() ? std::string() : " " + std::string(version));
  return post;
}

TEST_F(Bridges, TheHookEndpointTakesEventsOnlyWithATerminalsToken) {
  sync(wired_topology());
  const auto id = open(7, shell("env; echo ENV-DONE; exec /bin/sh -i"));
  ASSERT_TRUE(desk_->wait_output(id, "ENV-DONE")) << desk_->output(id);
  const std::string env = desk_->output(id);
  const std::string socket = env_value(env, "KORVALE_BRIDGE_SOCKET").value_or("");
  const std::string token = env_value(env, "KORVALE_PEER_TOKEN").value_or("");
  ASSERT_FALSE(token.empty());

  const auto port = hook_port(*service_);
  ASSERT_TRUE(port);
  const std::string event = R"({"hook_event_name":"Stop"})";

  struct Case {
    std::string name;
    std::string request;
    int status;
  };
  std::string wrong = token;
  wrong.back() = wrong.back() == '0' ? '1' : '0';
  const std::vector<Case> cases = {
      {"the terminal's token", hook_post(token, "terminal-7", socket, event), 200},
      {"another token", hook_post(wrong, "terminal-7", socket, event), 403},
      {"another terminal's name", hook_post(token, "terminal-2", socket, event), 403},
      {"a GET", "GET /v1/hook HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 405},
      {"a body over 1 MiB", hook_post(token, "terminal-7", socket, std::string(1'048'577, ' ')), 413},
      {"another path", "POST /v2/hook HTTP/1.1\r\nContent-Length: 0\r\n\r\n", 404},
      {"HTTP/2.0", with_version(hook_post(token, "terminal-7", socket, event), "HTTP/2.0"), 400},
      {"no HTTP version", with_version(hook_post(token, "terminal-7", socket, event), ""), 400},
  };
  for (const auto& c : cases) EXPECT_EQ(hook_status(*port, c.request), c.status) << c.name;
}

// Codex runs its notify program with the event as its last argument, a
// payload that names no event of its own: the tool posts it as
// "codex-notify", and that name reaches the terminal's attention.
TEST_F(Bridges, CodexsNotifyThroughTheToolMovesItsTerminalsAttention) {
  sync(wired_topology());
  auto subscribed = desk_->call(body::AttentionSubscribe{});
  ASSERT_TRUE(subscribed && std::holds_alternative<body::AttentionSnapshot>(*subscribed));
  const auto id = open(2, shell("korvale codex-notify '{\"type\":\"agent-turn-complete\",\"thread-id\":\"t-1\","
                                "\"last-assistant-message\":\"Tests pass.\"}' && echo NOTIFIED; exec sleep 1000"));
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(desk_->wait_output(id, "NOTIFIED", 30s)) << desk_->output(id);
  const auto frame = desk_->push(
      [](const hw::FrameBody& b) {
        const auto* update = std::get_if<body::Attention>(&b);
        if (update == nullptr || update->payload.peer_id != "w:c:2") return false;
        const auto* changed = std::get_if<hw::attention::event::StatusChanged>(&update->payload.event);
        return changed != nullptr && changed->status.source == hw::attention::Source::Hook;
      },
      20s);
  ASSERT_TRUE(frame) << "no attention change from the notify";
  const auto& status =
      std::get<hw::attention::event::StatusChanged>(std::get<body::Attention>(*frame).payload.event).status;
  EXPECT_EQ(status.state, hw::attention::State::TurnDone);
  EXPECT_EQ(status.reason, "Tests pass.");
}

// The bridge socket's places, as many places as the host's limits give.
constexpr size_t kPlaces = 64;

// A connection to the bridge socket that sent `bytes` and no newline.
sys::Fd stalled_on(const fs::path& socket, const std::string& bytes) {
  auto fd = sys::unix_connect(socket.string(), 5s);
  if (!fd) {
    ADD_FAILURE() << fd.error().text();
    return sys::Fd();
  }
  // A connection closed for a newcomer meanwhile takes no more.
  for (std::string_view left = bytes; !left.empty();) {
    const ssize_t n = ::send(fd->get(), left.data(), left.size(), MSG_NOSIGNAL);
    if (n <= 0) break;
    left.remove_prefix(static_cast<size_t>(n));
  }
  return std::move(*fd);
}

// Whether a new connection to the bridge socket has its `identify` answered.
bool identified(const fs::path& socket) {
  auto fd = sys::unix_connect(socket.string(), 5s);
  if (!fd) return false;
  const std::string request = bridge_wire::encode_line(
      bridge_wire::WireRequest{bridge_wire::kProtocolVersion, "identify", {}, bridge_wire::WireCommand::Identify{}});
  if (::send(fd->get(), request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    return false;
  }
  std::string line;
  char byte = 0;
  while (::recv(fd->get(), &byte, 1, 0) == 1) {
    line += byte;
    if (byte == '\n') break;
  }
  const auto reply = bridge_wire::decode_line<bridge_wire::WireReply>(line);
  return reply && reply->response.get_if<bridge_wire::WireResponse::Identified>() != nullptr;
}

TEST_F(Bridges, PeersStallingMidLineOnTheBridgeSocketHoldNeitherAThreadNorABufferEach) {
  const fs::path socket = service_->socket_dir() / sync(wired_topology());
  const pid_t pid = service_->pid();
  ASSERT_TRUE(identified(socket));
  const size_t threads_before = thread_count(pid);
  const size_t resident_before = status_kib(pid, "VmRSS");

  // Hundreds of peers each send half a request and stall.
  std::vector<sys::Fd> stalled;
  for (int i = 0; i < 300; ++i) stalled.push_back(stalled_on(socket, R"({"version":1,"request_id":)"));
  // A well-formed request is answered all the same, after all of them were accepted.
  EXPECT_TRUE(identified(socket));
  // A connection closed for room lets go of its place before its thread ends.
  EXPECT_TRUE(test_support::wait_until([&] { return thread_count(pid) <= threads_before + kPlaces + 8; }, 30s))
      << thread_count(pid) << " threads, " << threads_before << " before";
  stalled.clear();

  // Two hundred peers each send 1.5 MB of a line and stall: only those in a
  // place hold their bytes.
  const std::string most_of_a_line = R"({"version":1,"request_id":")" + std::string(1'500'000, 'x');
  for (int i = 0; i < 200; ++i) stalled.push_back(stalled_on(socket, most_of_a_line));
  EXPECT_TRUE(identified(socket));
  const size_t peak = status_kib(pid, "VmHWM");
  constexpr size_t kLineKib = 2'048;
  constexpr size_t kSlackKib = 64u << 10;  // threads, the sanitizer's own books
  EXPECT_LE(peak, resident_before + kPlaces * kLineKib + kSlackKib)
      << "KiB at the peak; " << resident_before << " KiB before";
  std::fprintf(stderr, "korvaled resident: %zu KiB before, peak %zu KiB; %zu threads (%zu before)\n", resident_before,
               peak, thread_count(pid), threads_before);
}

// Another local user's peers, each sending the first line of a request and
// no more, must not keep a terminal's agent from posting its hook events.
TEST_F(Bridges, SlowHookClientsOfAnotherUserDoNotCrowdOutATerminalsPosts) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
  sync(wired_topology());
  const auto id = open(7, shell("env; echo ENV-DONE; exec /bin/sh -i"));
  ASSERT_TRUE(desk_->wait_output(id, "ENV-DONE")) << desk_->output(id);
  const std::string env = desk_->output(id);
  const std::string socket = env_value(env, "KORVALE_BRIDGE_SOCKET").value_or("");
  const std::string token = env_value(env, "KORVALE_PEER_TOKEN").value_or("");
  ASSERT_FALSE(token.empty());
  const auto port = hook_port(*service_);
  ASSERT_TRUE(port);

  constexpr int kSlowClients = 40;
  auto ready = sys::make_pipe();
  auto done = sys::make_pipe();
  ASSERT_TRUE(ready && done);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // As nobody: connect, send the request line, hold on until told to end.
    ready->read_end.reset();
    done->write_end.reset();
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(*port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    static const char kFirstLine[] = "POST /v1/hook HTTP/1.1\r\n";
    for (int i = 0; i < kSlowClients; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(3);
      (void)!::send(fd, kFirstLine, sizeof kFirstLine - 1, MSG_NOSIGNAL);
    }
    (void)!::write(ready->write_end.get(), "r", 1);
    char byte = 0;
    (void)!::read(done->read_end.get(), &byte, 1);
    ::_exit(0);
  }
  ready->write_end.reset();
  done->read_end.reset();
  char byte = 0;
  ASSERT_EQ(::read(ready->read_end.get(), &byte, 1), 1) << "the other user's clients did not connect";

  int answered = 0;
  const std::string event = R"({"hook_event_name":"PreToolUse","tool_name":"Read"})";
  for (int i = 0; i < 36; ++i) answered += hook_status(*port, hook_post(token, "terminal-7", socket, event)) == 200;
  done->write_end.reset();
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(answered, 36);
}

// Whether a new TCP connection to the bridge has its `identify` answered
// within 10 s.
bool identified_over_tcp(const std::string& ip, std::uint16_t port) {
  sys::Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const timeval limit{10, 0};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);  // bounds the connect too
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  if (::inet_pton(AF_INET, ip.c_str(), &address.sin_addr) != 1 ||
      ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    return false;
  }
  const std::string request = bridge_wire::encode_line(
      bridge_wire::WireRequest{bridge_wire::kProtocolVersion, "identify", {}, bridge_wire::WireCommand::Identify{}});
  if (::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    return false;
  }
  std::string line;
  char byte = 0;
  while (::recv(fd.get(), &byte, 1, 0) == 1) {
    line += byte;
    if (byte == '\n') break;
  }
  const auto reply = bridge_wire::decode_line<bridge_wire::WireReply>(line);
  return reply && reply->response.get_if<bridge_wire::WireResponse::Identified>() != nullptr;
}

// Another local user holding a thousand silent connections to a layer's
// bridge port must not keep this user's agents from being answered there.
TEST_F(Bridges, AnotherUsersIdleConnectionsToTheBridgePortLeaveItsRequestsAnswered) {
  std::string why;
  const auto user = test_support::OtherUser::make(&why);
  if (!user) GTEST_SKIP() << why;
  sync(wired_topology());
  const auto info = host_client::endpoint::parse(test_support::read_text(service_->run_dir() / "korvaled.json"));
  ASSERT_TRUE(info && info->bridge_tcp) << "the service serves no bridge over TCP";
  terminal::op::Create create;
  create.peer_id = "w:c:7";
  create.program = shell("env; echo ENV-DONE; exec sleep 1000");
  create.env = {{"KORVALE_BRIDGE_TCP", *info->bridge_tcp}};
  create.columns = 200;
  create.rows = 50;
  const auto id = desk_->open_attached(std::move(create));
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(desk_->wait_output(id, "ENV-DONE")) << desk_->output(id);
  const std::string socket = env_value(desk_->output(id), "KORVALE_BRIDGE_TCP").value_or("");
  ASSERT_TRUE(socket.starts_with("tcp://")) << desk_->output(id);
  const std::string address = socket.substr(6);
  const std::string ip = address.substr(0, address.rfind(':'));
  const auto port = static_cast<std::uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)));
  ASSERT_TRUE(identified_over_tcp(ip, port));

  constexpr int kHeld = 1'000;
  const auto held = test_support::HeldConnections::open(*user, ip, port, kHeld);
  ASSERT_TRUE(held);
  ASSERT_EQ(held->opened(), kHeld) << "the other user's connections were not all made";
  int answered = 0;
  for (int i = 0; i < 20; ++i) answered += identified_over_tcp(ip, port) ? 1 : 0;
  EXPECT_EQ(answered, 20);
}

}  // namespace

// ---- a data folder whose path leaves no room for a socket's

// The default data folder under a home of 80 bytes and more: every socket
// path inside it is well past the 107 bytes a socket address holds.
fs::path long_state_dir(const fs::path& base) {
  return base / "home" / ("user-" + std::string(80, 'h')) / ".local" / "share" / "korvale";
}

TEST(LongDataFolder, TheServiceAndItsBridgesListenApartAndTheToolReachesThem) {
  test_support::TempDir temp;
  const fs::path state = long_state_dir(temp.path());
  ASSERT_GT((state / "run" / bridge_net::endpoint_name("w", "c", "base")).native().size(), 150u);
  const fs::path own_tmp = fs::path("/tmp") / ("korvale-" + std::to_string(::geteuid()));

  struct Case {
    const char* what;
    std::optional<fs::path> runtime;  // XDG_RUNTIME_DIR, made 0700 unless `mode` says otherwise
    unsigned mode;
    fs::path sockets_in;  // the folder that holds the service's own folder
  };
  const fs::path runtime = temp / "xdg";
  const fs::path open_runtime = temp / "xdg-open";
  const fs::path long_runtime = temp / std::string(80, 'x');
  const Case cases[] = {
      {"no runtime folder", std::nullopt, 0, own_tmp},
      {"a runtime folder of the user's own", runtime, 0700, runtime / "korvale"},
      {"a runtime folder others may enter", open_runtime, 0755, own_tmp},
      {"a runtime folder too deep for a socket", long_runtime, 0700, own_tmp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The service of the case before was killed and left its endpoint file:
    // this one is ready when it writes its own.
    fs::remove(state / "run" / "korvaled.json");
    ServiceOptions options;
    if (c.runtime) {
      fs::create_directories(*c.runtime);
      ::chmod(c.runtime->c_str(), c.mode);
      options.env["XDG_RUNTIME_DIR"] = c.runtime->string();
    } else {
      options.env_remove = {"XDG_RUNTIME_DIR"};
    }
    auto started = ServiceProcess::start(state, options);
    ASSERT_TRUE(started) << started.error();
    auto service = std::move(*started);
    const fs::path sockets = service->socket_dir();
    EXPECT_EQ(sockets.parent_path(), c.sockets_in);
    EXPECT_EQ(mode_of(sockets), 0700u);
    EXPECT_EQ(mode_of(sockets.parent_path()), 0700u);
    auto desk = service->attached("desk");
    ASSERT_TRUE(desk) << "the service's own socket does not answer";

    auto endpoint = desk->bridge_sync(wired_topology());
    ASSERT_TRUE(endpoint) << "the layer's bridge did not start";
    const fs::path socket = sockets / *endpoint;
    EXPECT_TRUE(fs::exists(socket));
    EXPECT_LE(socket.native().size(), sys::kMaxUnixPathLength);

    terminal::op::Create create;
    create.peer_id = "w:c:1";
    create.program = terminal::program::Command{"/bin/sh", {"-c", "env; echo ENV-DONE; exec /bin/sh -i"}};
    create.columns = 200;
    create.rows = 50;
    const auto id = desk->open_attached(std::move(create));
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(desk->wait_output(id, "ENV-DONE")) << desk->output(id);
    EXPECT_EQ(env_value(desk->output(id), "KORVALE_BRIDGE_SOCKET"), socket.string());
    const std::string line = "korvale peers >/dev/null && echo PEERS-\"OK\"\r";
    ASSERT_TRUE(desk->terminal(terminal::op::Input{id, hw::Bytes(line), 0, false}));
    EXPECT_TRUE(desk->wait_output(id, "PEERS-OK", 30s)) << desk->output(id);
  }
}

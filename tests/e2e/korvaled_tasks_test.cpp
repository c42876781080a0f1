// A layer's tasks in the real korvaled when the worst happens: the disk of
// its state folder fills up, and the service is killed at any moment while
// agents ask each other for work. Whatever an agent was told was done must
// be there after a restart; whatever could not be kept must have been
// refused to the agent, never answered as done.
//
// The full disk is a small tmpfs over the layer's bridge folder (small_disk.h).
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bridge_core/testing/line_client.h"
#include "bridge_wire/frame.h"
#include "korvaled/testing/hook_client.h"
#include "korvaled/testing/test_client.h"
#include "platform/sys/process.h"
#include "small_disk.h"
#include "test_support/test_support.h"

namespace {

using namespace std::chrono_literals;
using korvaled::testing::env_value;
using korvaled::testing::ServiceOptions;
using korvaled::testing::ServiceProcess;
using korvaled::testing::WireClient;
namespace fs = std::filesystem;
namespace hw = host_wire;
namespace body = host_wire::body;
namespace terminal = host_wire::terminal;
namespace bw = bridge_wire;
using Cmd = bw::WireCommand;
using Resp = bw::WireResponse;

const bool kProgramChosen = [] { return ::setenv("KORVALED_BIN", KORVALED_PROGRAM, 0) == 0; }();

const hw::bridge::LayerKey kLayer{"w", "c", "base"};

// Agent A (node 1, a shell) wired to agent B (node 2).
hw::bridge::Topology wired_topology() {
  hw::bridge::Topology topology;
  topology.layer = kLayer;
  topology.agents = {{1, "A", std::nullopt, "shell", false, std::nullopt},
                     {2, "B", std::nullopt, "codex", false, std::nullopt}};
  topology.edges = {{1, 2, hw::bridge::ConnectionKind::Peer}};
  topology.revision = 1;
  return topology;
}

// What a terminal of the layer gets to reach its bridge.
struct Peer {
  std::string socket;
  std::string id;
  std::string token;
  std::string tool;
  bw::WireRequest request(Cmd command) const { return bw::WireRequest{1, "r", {id, token}, std::move(command)}; }
};

// One run of korvaled on a state folder, with a desktop attached and the
// layer synced.
class Service {
 public:
  Service(const fs::path& state, ServiceOptions options) {
    // A killed service leaves its endpoint file; the next one is ready when it writes its own.
    fs::remove(state / "run" / "korvaled.json");
    auto started = ServiceProcess::start(state, std::move(options));
    if (!started) {
      ADD_FAILURE() << started.error();
      return;
    }
    process_ = std::move(*started);
    desk_ = process_->attached("desk");
    if (!desk_ || !desk_->bridge_sync(wired_topology())) ADD_FAILURE() << "the layer was not synced";
  }

  bool running() const { return desk_ != nullptr; }

  // A terminal of `node` that shows its environment and then sleeps.
  std::optional<Peer> peer(std::uint64_t node) {
    terminal::op::Create create;
    create.peer_id = "w:c:" + std::to_string(node);
    create.program = terminal::program::Command{"/bin/sh", {"-c", "env; echo ENV-DONE; exec sleep 100000"}};
    create.columns = 300;
    create.rows = 50;
    const auto id = desk_->open_attached(std::move(create));
    if (id == 0 || !desk_->wait_output(id, "ENV-DONE", 30s)) return std::nullopt;
    const std::string env = desk_->output(id);
    auto socket = env_value(env, "KORVALE_BRIDGE_SOCKET");
    auto peer_id = env_value(env, "KORVALE_PEER_ID");
    auto token = env_value(env, "KORVALE_PEER_TOKEN");
    auto tool = env_value(env, "KORVALE_BRIDGE_CLI");
    if (!socket || !peer_id || !token || !tool) return std::nullopt;
    return Peer{*socket, *peer_id, *token, *tool};
  }

  // The ids of the layer's pending tasks, as the desktop's queue view gets them.
  std::set<std::string> queued() {
    auto queued = desk_->call(body::BridgeQueue{kLayer});
    if (!queued || !std::holds_alternative<body::BridgeQueued>(*queued)) {
      ADD_FAILURE() << "bridge_queue not answered";
      return {};
    }
    std::set<std::string> ids;
    for (const auto& task : std::get<body::BridgeQueued>(*queued).tasks) ids.insert(task.id);
    return ids;
  }

  void kill() {
    ASSERT_EQ(::kill(process_->pid(), SIGKILL), 0);
    ASSERT_TRUE(process_->wait_exit(10s));
    desk_.reset();
    process_.reset();
  }

 private:
  std::unique_ptr<ServiceProcess> process_;
  std::unique_ptr<WireClient> desk_;
};

// ---- a full disk ---------------------------------------------------------------

using e2e_disk::SmallDisk;

struct Send {
  bool printed_id = false;
  std::string id;
  int code = 0;
  std::string error;
};

Send send(const Peer& from, const std::string& prompt) {
  sys::Command command;
  command.program = from.tool;
  command.args = {"send", "B", prompt};
  command.env = {{"KORVALE_BRIDGE_SOCKET", from.socket}, {"KORVALE_PEER_ID", from.id},
                 {"KORVALE_PEER_TOKEN", from.token}};
  command.env_remove = {"KORVALE_BRIDGE_TCP"};
  command.timeout = 60s;
  auto ran = sys::run(command);
  Send out;
  if (!ran) {
    out.error = ran.error().text();
    out.code = -1;
    return out;
  }
  out.code = ran->status.code;
  out.error = ran->stderr_data;
  std::string id = ran->stdout_data;
  while (!id.empty() && (id.back() == '\n' || id.back() == '\r')) id.pop_back();
  out.printed_id = id.starts_with("task-");
  out.id = id;
  return out;
}

TEST(TasksOnAFullDisk, EveryTaskAnsweredWithAnIdSurvivesAKillAndEveryOtherWasRefusedAloud) {
  if (const std::string why = SmallDisk::unavailable(); !why.empty()) GTEST_SKIP() << why;
  test_support::TempDir temp;
  const fs::path state = temp / "state";
  SmallDisk disk(state / "workspaces" / "w" / "bridge");
  ServiceOptions options;
  options.launcher = disk.launcher();

  std::vector<std::string> kept;
  {
    Service service(state, options);
    ASSERT_TRUE(service.running());
    // B has no terminal: its tasks wait in the queue.
    const auto a = service.peer(1);
    ASSERT_TRUE(a);
    ASSERT_TRUE(disk.fill());

    size_t refused = 0;
    for (int i = 0; i < 30; ++i) {
      const auto sent = send(*a, "task number " + std::to_string(i) + " of a full disk, with words enough to fill it");
      if (sent.printed_id) {
        EXPECT_EQ(sent.code, 0) << sent.error;
        kept.push_back(sent.id);
      } else {
        ++refused;
        EXPECT_NE(sent.code, 0);
        EXPECT_NE(sent.error.find("the disk is full"), std::string::npos) << sent.error;
        EXPECT_NE(sent.error.find("could not save this change, so it was not made"), std::string::npos) << sent.error;
        // Said in words alone, without the bridge's code for its own failure.
        EXPECT_TRUE(sent.error.starts_with("korvale: Korvale could not save this change")) << sent.error;
        EXPECT_EQ(sent.error.find("Internal"), std::string::npos) << sent.error;
      }
    }
    EXPECT_GT(refused, 0u) << "every send was answered as done on a full disk";
    EXPECT_EQ(service.queued(), std::set<std::string>(kept.begin(), kept.end()))
        << "a refused task must not be kept in memory either";
    service.kill();
  }

  disk.free();
  Service again(state, options);
  ASSERT_TRUE(again.running());
  EXPECT_EQ(again.queued(), std::set<std::string>(kept.begin(), kept.end()));
  // With room again tasks are taken as before.
  const auto a = again.peer(1);
  ASSERT_TRUE(a);
  const auto later = send(*a, "a task once there is room again");
  ASSERT_TRUE(later.printed_id) << later.error;
  kept.push_back(later.id);
  EXPECT_EQ(again.queued(), std::set<std::string>(kept.begin(), kept.end()));
}

// ---- killed while agents ask ------------------------------------------------------

// What the agents were told was done.
struct Confirmed {
  std::set<std::string> sent;
  std::map<std::string, std::string> results;  // task id → content
};

// A asks B again and again over the bridge socket, as the tool does: the
// send, B's result, and A's wait returning it; until the connection breaks,
// `stop` is set or `most` asks are done (fewer than the store keeps of
// collected results).
void ask(const Peer& a, const Peer& b, const std::string& round, const std::atomic<bool>& stop, int most,
         Confirmed& confirmed) {
  auto alice = bridge_core_testing::LineClient::unix_socket(a.socket);
  auto bob = bridge_core_testing::LineClient::unix_socket(b.socket);
  if (!alice || !bob) return;
  for (int i = 0; i < most && !stop; ++i) {
    const auto sent =
        alice->exchange(a.request(Cmd::SendTask{"B", "ask " + round + "-" + std::to_string(i), {}, {}, {}, {}}));
    if (!sent) return;
    const auto* task = sent->response.get_if<Resp::TaskSent>();
    if (!task) {
      ADD_FAILURE() << "send refused: " << bw::encode_line(*sent);
      return;
    }
    const std::string id = task->task.id;
    confirmed.sent.insert(id);
    const std::string content = "result of " + id;
    const auto submitted = bob->exchange(b.request(Cmd::SubmitResult{id, content, false}));
    if (!submitted) return;
    if (!submitted->response.get_if<Resp::ResultSubmitted>()) {
      ADD_FAILURE() << "submit refused: " << bw::encode_line(*submitted);
      return;
    }
    confirmed.results[id] = content;
    const auto waited = alice->exchange(a.request(Cmd::WaitResult{id, 0}));
    if (!waited) return;
    const auto* result = waited->response.get_if<Resp::TaskResult>();
    if (!result || !result->result || result->result->content != content) {
      ADD_FAILURE() << "wait did not return the result: " << bw::encode_line(*waited);
      return;
    }
  }
}

void add(Confirmed& all, const Confirmed& more) {
  all.sent.insert(more.sent.begin(), more.sent.end());
  all.results.insert(more.results.begin(), more.results.end());
}

TEST(TasksThroughKills, EveryConfirmedTaskAndResultIsThereAfterAKillAtAnyMoment) {
  test_support::TempDir temp;
  const fs::path state = temp / "state";
  std::random_device seed_source;
  const unsigned seed = seed_source();
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  constexpr int kRounds = 5;
  // Six runs of asks at most this long stay below the 1,000 records past
  // which collected results are dropped.
  constexpr int kMostPerRun = 150;

  Confirmed confirmed;
  for (int round = 0; round < kRounds; ++round) {
    Service service(state, {});
    ASSERT_TRUE(service.running());
    const auto a = service.peer(1);
    const auto b = service.peer(2);
    ASSERT_TRUE(a && b);
    const std::string name = std::to_string(round);
    if (round == 2) {
      // Asks, then a rest long enough for the quiet layer's journal to be
      // folded into the tasks file; the kill comes after more asks.
      std::atomic<bool> stop{false};
      Confirmed rested;
      std::thread asking([&] { ask(*a, *b, name + "r", stop, kMostPerRun, rested); });
      std::this_thread::sleep_for(200ms);
      stop = true;
      asking.join();
      add(confirmed, rested);
      std::this_thread::sleep_for(6s);
    }
    std::atomic<bool> stop{false};
    Confirmed now;
    std::thread asking([&] { ask(*a, *b, name, stop, kMostPerRun, now); });
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(20, 300)(random)));
    service.kill();
    asking.join();
    add(confirmed, now);
  }
  ASSERT_GT(confirmed.sent.size(), 10u) << "too few asks to tell anything";

  Service last(state, {});
  ASSERT_TRUE(last.running());
  const auto a = last.peer(1);
  ASSERT_TRUE(a);
  auto alice = bridge_core_testing::LineClient::unix_socket(a->socket);
  ASSERT_TRUE(alice);
  const auto listed = alice->exchange(a->request(Cmd::Tasks{}));
  ASSERT_TRUE(listed && listed->response.get_if<Resp::Tasks>());
  std::map<std::string, std::optional<bw::TaskResult>> found;
  for (const auto& row : listed->response.get_if<Resp::Tasks>()->tasks) found[row.delivery.id] = row.result;
  for (const auto& id : confirmed.sent) EXPECT_TRUE(found.contains(id)) << id << " was sent, and is gone";
  for (const auto& [id, content] : confirmed.results) {
    const auto row = found.find(id);
    ASSERT_TRUE(row != found.end() && row->second) << id << " was finished, and its result is gone";
    EXPECT_EQ(row->second->content, content);
  }
}

}  // namespace

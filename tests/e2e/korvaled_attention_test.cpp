// A desktop subscribed to a real korvaled's attention: the snapshot of every
// terminal, then the changes, read from what the terminals show and from
// what agents' hooks post.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "korvaled/testing/hook_client.h"
#include "korvaled/testing/test_client.h"
#include "test_support/test_support.h"

namespace {

using namespace std::chrono_literals;
using korvaled::testing::ServiceProcess;
using korvaled::testing::WireClient;
namespace hw = host_wire;
namespace body = host_wire::body;
namespace terminal = host_wire::terminal;
namespace hwa = host_wire::attention;

// The korvaled of this build, unless KORVALED_BIN names another one.
const bool kProgramChosen = [] { return ::setenv("KORVALED_BIN", KORVALED_PROGRAM, 0) == 0; }();

std::uint64_t create(WireClient& client, std::string peer, std::string script, std::string agent) {
  terminal::op::Create create;
  create.peer_id = std::move(peer);
  create.program = terminal::program::Command{"/bin/sh", {"-c", std::move(script)}};
  create.columns = 80;
  create.rows = 24;
  create.agent = std::move(agent);
  auto created = client.terminal(create);
  if (!created || !std::holds_alternative<terminal::result::Created>(*created)) {
    ADD_FAILURE() << "terminal not created";
    return 0;
  }
  return std::get<terminal::result::Created>(*created).terminal_id;
}

// The next pushed status of the peer in `state`.
std::optional<hwa::Status> pushed(WireClient& client, const std::string& peer, hwa::State state) {
  auto frame = client.push(
      [&](const hw::FrameBody& b) {
        const auto* update = std::get_if<body::Attention>(&b);
        if (update == nullptr || update->payload.peer_id != peer) return false;
        const auto* changed = std::get_if<hwa::event::StatusChanged>(&update->payload.event);
        return changed != nullptr && changed->status.state == state;
      },
      20s);
  if (!frame) return std::nullopt;
  return std::get<hwa::event::StatusChanged>(std::get<body::Attention>(*frame).payload.event).status;
}

TEST(KorvaledAttention, SnapshotFirstThenAPromptOnScreenGoesToWaiting) {
  ASSERT_TRUE(kProgramChosen);
  test_support::TempDir temp;
  auto service = ServiceProcess::start(temp.path());
  ASSERT_TRUE(service) << service.error();
  auto desk = (*service)->attached("desk-a");
  ASSERT_TRUE(desk);
  const std::uint64_t shell = create(*desk, "w1:c1:1", "sleep 100", "shell");
  ASSERT_NE(shell, 0u);

  const auto snapshot = desk->call(body::AttentionSubscribe{});
  ASSERT_TRUE(snapshot && std::holds_alternative<body::AttentionSnapshot>(*snapshot));
  const auto& items = std::get<body::AttentionSnapshot>(*snapshot).items;
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].peer_id, "w1:c1:1");
  EXPECT_TRUE(std::holds_alternative<hwa::event::StatusChanged>(items[0].event));

  // An agent stops at a question: once its output has settled, the tick
  // reads the screen and the desktop hears it waits.
  const std::uint64_t agent =
      create(*desk, "w1:c1:2", "printf 'Overwrite config.toml? (y/n) '; read answer; echo done; sleep 100", "aider");
  ASSERT_NE(agent, 0u);
  const auto running = pushed(*desk, "w1:c1:2", hwa::State::Running);
  ASSERT_TRUE(running);
  const auto waiting = pushed(*desk, "w1:c1:2", hwa::State::NeedsApproval);
  ASSERT_TRUE(waiting);
  EXPECT_EQ(waiting->reason, "Overwrite config.toml? (y/n)");
  EXPECT_EQ(waiting->source, hwa::Source::Heuristic);

  // The journal keeps it; the answer ends the wait.
  const auto journal = desk->call(body::JournalQuery{0});
  ASSERT_TRUE(journal && std::holds_alternative<body::Journal>(*journal));
  const auto& entries = std::get<body::Journal>(*journal).entries;
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.back().peer_id, "w1:c1:2");
  EXPECT_EQ(entries.back().state, hwa::State::NeedsApproval);
  auto answered = desk->terminal(terminal::op::Input{agent, hw::Bytes("y\r"), 0, false});
  ASSERT_TRUE(answered && std::holds_alternative<terminal::result::Written>(*answered));
  EXPECT_TRUE(pushed(*desk, "w1:c1:2", hwa::State::Running));
}

// The statuses pushed for the peer, in order, until `enough` holds for them
// or 20 s pass.
std::vector<hwa::Status> statuses_until(WireClient& client, const std::string& peer,
                                        const std::function<bool(const std::vector<hwa::Status>&)>& enough) {
  std::vector<hwa::Status> seen;
  while (!enough(seen)) {
    auto frame = client.push(
        [&](const hw::FrameBody& b) {
          const auto* update = std::get_if<body::Attention>(&b);
          return update != nullptr && update->payload.peer_id == peer &&
                 std::holds_alternative<hwa::event::StatusChanged>(update->payload.event);
        },
        20s);
    if (!frame) break;
    seen.push_back(std::get<hwa::event::StatusChanged>(std::get<body::Attention>(*frame).payload.event).status);
  }
  return seen;
}

// A Restart puts a new terminal on the node, and the old one ends before or
// after it starts: the node shows the new program starting, not the old
// one's end, until the new one says more (a program with hooks says nothing
// for seconds after its start).
TEST(KorvaledAttention, ANodeWhoseTerminalIsReplacedShowsTheNewOneStarting) {
  ASSERT_TRUE(kProgramChosen);
  test_support::TempDir temp;
  auto service = ServiceProcess::start(temp.path());
  ASSERT_TRUE(service) << service.error();
  auto desk = (*service)->attached("desk-a");
  ASSERT_TRUE(desk);
  ASSERT_TRUE(desk->call(body::AttentionSubscribe{}));
  const std::string peer = "w1:c1:5";
  const auto ends_starting_after_an_end = [](const std::vector<hwa::Status>& seen) {
    const bool ended = std::ranges::any_of(seen, [](const hwa::Status& s) { return s.state == hwa::State::Exited; });
    return ended && seen.back().state == hwa::State::Starting;
  };
  const auto states = [](const std::vector<hwa::Status>& seen) {
    std::string out;
    for (const auto& s : seen) out += std::string(json::wire_name(s.state)) + " ";
    return out;
  };

  const std::uint64_t first = create(*desk, peer, "echo FIRST; exec sleep 1000", "gemini_cli");
  ASSERT_NE(first, 0u);
  auto seen = statuses_until(*desk, peer, [](const auto& s) { return !s.empty(); });
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front().state, hwa::State::Starting) << "a new terminal tells its start";

  // The new terminal starts before the old one has ended.
  const std::uint64_t second = create(*desk, peer, "echo SECOND; exec sleep 1000", "gemini_cli");
  ASSERT_NE(second, 0u);
  ASSERT_TRUE(desk->terminal(terminal::op::Close{first}));
  seen = statuses_until(*desk, peer, ends_starting_after_an_end);
  ASSERT_TRUE(ends_starting_after_an_end(seen)) << states(seen);

  // The old one ends first, then the new one starts.
  ASSERT_TRUE(desk->terminal(terminal::op::Close{second}));
  ASSERT_TRUE(pushed(*desk, peer, hwa::State::Exited));
  ASSERT_NE(create(*desk, peer, "echo THIRD; exec sleep 1000", "gemini_cli"), 0u);
  const auto started = pushed(*desk, peer, hwa::State::Starting);
  ASSERT_TRUE(started);
  EXPECT_EQ(started->source, hwa::Source::Process);
}

// The status the snapshot of a fresh subscription gives the peer.
std::optional<hwa::Status> snapshot_status(WireClient& client, const std::string& peer) {
  const auto snapshot = client.call(body::AttentionSubscribe{});
  if (!snapshot || !std::holds_alternative<body::AttentionSnapshot>(*snapshot)) return std::nullopt;
  for (const auto& item : std::get<body::AttentionSnapshot>(*snapshot).items) {
    const auto* changed = std::get_if<hwa::event::StatusChanged>(&item.event);
    if (item.peer_id == peer && changed != nullptr) return changed->status;
  }
  return std::nullopt;
}

// The next pushed status of the peer that a hook event set, whatever its state.
std::optional<hwa::Status> pushed_from_hook(WireClient& client, const std::string& peer) {
  auto frame = client.push(
      [&](const hw::FrameBody& b) {
        const auto* update = std::get_if<body::Attention>(&b);
        if (update == nullptr || update->payload.peer_id != peer) return false;
        const auto* changed = std::get_if<hwa::event::StatusChanged>(&update->payload.event);
        return changed != nullptr && changed->status.source == hwa::Source::Hook;
      },
      20s);
  if (!frame) return std::nullopt;
  return std::get<hwa::event::StatusChanged>(std::get<body::Attention>(*frame).payload.event).status;
}

// An agent in a terminal of a bridged layer posts its hook events with the
// credentials its environment holds: each one moves the terminal's attention
// as the event says, and the same posts with another token move nothing.
TEST(KorvaledAttention, HookPostsWithTheTerminalsTokenMoveItsAttentionAndOthersDoNot) {
  ASSERT_TRUE(kProgramChosen);
  test_support::TempDir temp;
  auto service = ServiceProcess::start(temp.path());
  ASSERT_TRUE(service) << service.error();
  auto desk = (*service)->attached("desk-a");
  ASSERT_TRUE(desk);

  hw::bridge::Topology topology;
  topology.layer = {"w", "c", "base"};
  topology.agents = {{7, "Builder", std::nullopt, "claude_code", true, std::nullopt}};
  topology.revision = 1;
  ASSERT_TRUE(desk->bridge_sync(topology));

  const std::string peer = "w:c:7";
  const std::uint64_t id = create(*desk, peer, "env; echo ENV-DONE; exec sleep 1000", "claude_code");
  ASSERT_NE(id, 0u);
  const auto attached = desk->terminal(terminal::op::Attach{id, std::nullopt});
  ASSERT_TRUE(attached && std::holds_alternative<terminal::result::Attached>(*attached));
  ASSERT_TRUE(desk->wait_output(id, "ENV-DONE")) << desk->output(id);
  const std::string env = desk->output(id);
  const std::string token = korvaled::testing::env_value(env, "KORVALE_PEER_TOKEN").value_or("");
  const std::string bridge = korvaled::testing::env_value(env, "KORVALE_BRIDGE_SOCKET").value_or("");
  const std::string name = korvaled::testing::env_value(env, "KORVALE_PEER_ID").value_or("");
  ASSERT_FALSE(token.empty()) << env;
  std::string wrong = token;
  wrong.back() = wrong.back() == '0' ? '1' : '0';
  const auto port = korvaled::testing::hook_port(**service);
  ASSERT_TRUE(port);
  auto before = snapshot_status(*desk, peer);
  ASSERT_TRUE(before);

  // Each post is made with the terminal's own token, or with another one
  // and then changes nothing.
  struct Step {
    std::string what;
    bool own_token;
    std::string event;
    hwa::State state;
    std::optional<std::string> reason;
  };
  const std::vector<Step> steps = {
      {"a permission request with another token",
       false,
       R"({"hook_event_name":"PermissionRequest","tool_name":"Bash","tool_input":{"command":"rm -rf build"}})",
       {},
       {}},
      {"a submitted prompt", true, R"({"hook_event_name":"UserPromptSubmit","session_id":"s-1","prompt":"fix it"})",
       hwa::State::Running, std::nullopt},
      {"a permission request", true,
       R"({"hook_event_name":"PermissionRequest","session_id":"s-1","tool_name":"Bash","tool_input":{"command":"make"}})",
       hwa::State::NeedsApproval, "wants to run `make`"},
      {"a stop with another token", false, R"({"hook_event_name":"Stop","last_assistant_message":"Forged."})", {}, {}},
      {"a stop", true, R"({"hook_event_name":"Stop","session_id":"s-1","last_assistant_message":"Build fixed."})",
       hwa::State::TurnDone, "Build fixed."},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    const int status = korvaled::testing::hook_status(
        *port, korvaled::testing::hook_post(step.own_token ? token : wrong, name, bridge, step.event));
    if (!step.own_token) {
      ASSERT_EQ(status, 403);
      EXPECT_EQ(snapshot_status(*desk, peer), before);
      continue;
    }
    ASSERT_EQ(status, 200);
    // A forged event let through earlier would be the next one heard.
    const auto heard = pushed_from_hook(*desk, peer);
    ASSERT_TRUE(heard);
    EXPECT_EQ(heard->state, step.state);
    EXPECT_EQ(heard->reason, step.reason);
    before = snapshot_status(*desk, peer);
    EXPECT_EQ(before, heard);
  }
}

}  // namespace

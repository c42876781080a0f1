/*
 * Drives the statistics service from outside and reads the results as a desktop would, by pulling
 * spooled facts. The harness opens a service in a fresh folder, switches a consumer on and
 * remembers how far it has pulled, so each pull returns just what was recorded since the last one.
 * Topologies go in first, because bindings need a peer's known program. Further tests cover the
 * usage hub's sessions, the port that turns failures into error codes, task events, and the
 * environment settings.
 */
#include "korvaled/stats/stats.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "korvaled/stats/task_facts.h"
#include "korvaled/usage/hub.h"
#include "korvaled/usage/stats_port.h"
#include "test_support/test_support.h"

namespace korvaled::stats {
namespace {

namespace hwa = host_wire::attention;
namespace bridge = host_wire::bridge;

// The map is moved into the reader, which can therefore outlive the caller's variables. The
// transparent comparison lets a string_view be looked up directly.
EnvReader env_of(std::map<std::string, std::string, std::less<>> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    auto found = vars.find(name);
    if (found == vars.end()) return std::nullopt;
    return found->second;
  };
}

host_wire::usage::Config switch_on(const std::string& desktop, bool on = true) {
  return host_wire::usage::Config{desktop, on, std::nullopt, std::nullopt};
}

bridge::Topology topology(bridge::LayerKey layer, std::vector<bridge::AgentPeer> agents) {
  bridge::Topology t;
  t.layer = std::move(layer);
  t.agents = std::move(agents);
  return t;
}

// An agent left unset stands for a plain terminal, which the service records as "shell".
bridge::AgentPeer agent_peer(std::uint64_t node, std::optional<std::string> agent,
                             std::optional<std::string> role = std::nullopt) {
  bridge::AgentPeer p;
  p.node_id = node;
  p.agent = std::move(agent);
  p.role = std::move(role);
  return p;
}

::attention::Event status(hwa::State state, std::uint64_t since, hwa::Source source = hwa::Source::Process) {
  hwa::Status s;
  s.state = state;
  s.since_ms = since;
  s.source = source;
  return hwa::event::StatusChanged{s};
}

// A statistics service in a fresh folder, read back the way a desktop pulls.
struct Harness {
  test_support::TempDir temp;
  std::shared_ptr<Stats> stats =
      Stats::open_with(temp / "usage-stats", false, {}, env_of({{"KORVALE_HOST_NAME", "box"}}));
  std::optional<std::string> spool_id;
  std::uint64_t after = 0;

  // The desktop goes in both as the consumer and as the attached id; a request whose two ids
  // differ is refused.
  void on(const std::string& desktop = "desk-a", const SessionSource* sessions = nullptr) {
    ASSERT_TRUE(stats->config(switch_on(desktop), desktop, sessions));
  }
  // The facts spooled since the last call, in order.
  std::vector<facts::Fact> pulled(const std::string& desktop = "desk-a") {
    // The position is shared by all desktop names used with one harness: a pull continues after
    // the last line seen, whoever pulled it.
    auto batch = stats->pull(host_wire::usage::Pull{desktop, spool_id, after, 524'288}, desktop);
    EXPECT_TRUE(batch) << (batch ? "" : batch.error().text());
    std::vector<facts::Fact> out;
    if (!batch) return out;
    spool_id = batch->spool_id;
    for (const auto& line : batch->facts) {
      auto envelope = facts::Envelope::decode(line.fact.text);
      EXPECT_TRUE(envelope) << line.fact.text;
      if (envelope) out.push_back(envelope->fact);
      // Advances even when a line failed to decode, so the next pull does not meet it again.
      after = line.seq;
    }
    return out;
  }
};

// Picks one alternative out of the fact variant and keeps the order, so tests can index into the
// result.
template <typename T>
std::vector<T> of_kind(const std::vector<facts::Fact>& all) {
  std::vector<T> out;
  for (const auto& f : all) {
    if (const auto* x = std::get_if<T>(&f)) out.push_back(*x);
  }
  return out;
}

TEST(Stats, PeersAreAnnouncedOnceWhenCollectionComesOnAndAgainOnlyWhenChanged) {
  Harness h;
  const bridge::LayerKey base{"w", "c", "base"};
  auto remote = agent_peer(4, "codex");
  remote.host = "other-box";
  h.stats->topology(topology(base, {agent_peer(3, "claude_code", "lead"), agent_peer(5, std::nullopt), remote}));
  EXPECT_FALSE(h.stats->active());

  // The topology above arrived while collection was off. It was remembered without being
  // announced, and switching on announces the two local peers now.
  h.on();
  auto peers = of_kind<facts::Peer>(h.pulled());
  ASSERT_EQ(peers.size(), 2u);
  std::map<std::string, facts::Peer> by_id;
  for (const auto& p : peers) by_id[p.peer_id] = p;
  EXPECT_EQ(by_id.at("w:c:3").preset, "claude_code");
  EXPECT_EQ(by_id.at("w:c:3").role, "lead");
  EXPECT_EQ(by_id.at("w:c:5").preset, "shell");
  EXPECT_FALSE(by_id.contains("w:c:4"));  // runs on another machine

  // Both peers equal what was last told, so no fact is made. Peer 4 missing from this topology
  // makes none either.
  h.stats->topology(topology(base, {agent_peer(3, "claude_code", "lead"), agent_peer(5, std::nullopt)}));
  EXPECT_TRUE(h.pulled().empty());

  // A changed role is enough to make the peer unequal to its told copy; node 5 stays silent.
  h.stats->topology(topology(base, {agent_peer(3, "claude_code", "review"), agent_peer(5, std::nullopt)}));
  peers = of_kind<facts::Peer>(h.pulled());
  ASSERT_EQ(peers.size(), 1u);
  EXPECT_EQ(peers[0].peer_id, "w:c:3");
  EXPECT_EQ(peers[0].role, "review");

  // Only the exact layer "base" leaves the layer out of peer ids.
  h.stats->topology(topology({"w", "c", "Base"}, {agent_peer(3, "codex")}));
  peers = of_kind<facts::Peer>(h.pulled());
  ASSERT_EQ(peers.size(), 1u);
  EXPECT_EQ(peers[0].peer_id, "w:c@Base:3");
}

// One batch runs through the kinds of event the service handles. The peers' own facts are pulled
// away first, so that what follows comes from the events alone.
TEST(Stats, AttentionEventsBecomeTurnsClosingsBindingsAndPrompts) {
  Harness h;
  h.stats->topology(topology({"w", "c", "base"}, {agent_peer(1, "claude_code"), agent_peer(2, "shell")}));
  h.on();
  (void)h.pulled();
  // Facts count from when collection came on.
  const auto t = static_cast<std::uint64_t>(wall_now_ms()) + 1'000;
  const auto at = [t](std::uint64_t ms) { return static_cast<std::int64_t>(t + ms); };

  // The second Running does not move the open turn's start, so the first turn runs from 1'000 to
  // 5'000. Idle told by a hook counts as an interruption, and Exited both ends the open turn and
  // closes the peer.
  const std::vector<::attention::Event> first = {
      status(hwa::State::Running, t + 1'000),
      status(hwa::State::Running, t + 2'000),
      hwa::event::Session{"sess-1"},
      status(hwa::State::TurnDone, t + 5'000),
      ::attention::event::Prompt{::attention::prompt::Task{"task-1f-2"}},
      ::attention::event::Prompt{std::nullopt},
      status(hwa::State::Running, t + 6'000),
      status(hwa::State::Idle, t + 7'000, hwa::Source::Hook),
      status(hwa::State::Running, t + 9'000),
      status(hwa::State::Exited, t + 8'000),
  };
  h.stats->attention("w:c:1", first);
  // A shell's session makes no binding because its program maps to no agent. Disconnected would
  // end an open turn, but this peer has none.
  h.stats->attention("w:c:2", std::vector<::attention::Event>{hwa::event::Session{"shell-session"},
                                                              status(hwa::State::Disconnected, t + 10'000)});
  const auto all = h.pulled();

  const auto turns = of_kind<facts::Turn>(all);
  ASSERT_EQ(turns.size(), 3u);
  EXPECT_EQ(turns[0], (facts::Turn{"w:c:1", at(1'000), at(5'000), facts::TurnEnd::Done}));
  EXPECT_EQ(turns[1], (facts::Turn{"w:c:1", at(6'000), at(7'000), facts::TurnEnd::Interrupted}));
  // An end stamped before the start ends at the start.
  EXPECT_EQ(turns[2], (facts::Turn{"w:c:1", at(9'000), at(9'000), facts::TurnEnd::Interrupted}));

  const auto closed = of_kind<facts::PeerClosed>(all);
  ASSERT_EQ(closed.size(), 1u);  // a disconnection is no closing
  EXPECT_EQ(closed[0].peer_id, "w:c:1");
  // The closing keeps its own stamp of 8'000, though the turn it ended was held at 9'000.
  EXPECT_EQ(closed[0].at_ms, at(8'000));

  const auto bindings = of_kind<facts::Binding>(all);
  ASSERT_EQ(bindings.size(), 1u);  // a shell has no agent session
  EXPECT_EQ(bindings[0].peer_id, "w:c:1");
  EXPECT_EQ(bindings[0].agent.agent, ::usage::Agent::ClaudeCode);
  EXPECT_EQ(bindings[0].session, "sess-1");

  const auto prompts = of_kind<facts::Prompt>(all);
  ASSERT_EQ(prompts.size(), 2u);
  EXPECT_EQ(prompts[0].kind, facts::PromptKind::Task);
  EXPECT_EQ(prompts[0].task_id, "task-1f-2");
  EXPECT_EQ(prompts[1].kind, facts::PromptKind::Direct);
  EXPECT_EQ(prompts[1].task_id, std::nullopt);
  // Stamped as the turn their hook opened, not when the service got to them.
  EXPECT_EQ(prompts[0].at_ms, at(6'000));
  // The search for a stamp runs forward from the prompt: it passes over the other prompt and stops
  // at Running at 6'000. The TurnDone at 5'000 lies before both and is not considered.
  EXPECT_EQ(prompts[1].at_ms, at(6'000));

  // A prompt without a status after it is stamped when it came.
  const auto before = wall_now_ms();
  h.stats->attention("w:c:1", std::vector<::attention::Event>{::attention::event::Prompt{std::nullopt}});
  const auto late = of_kind<facts::Prompt>(h.pulled());
  ASSERT_EQ(late.size(), 1u);
  // The clock may have moved on since it was read, hence a lower bound and not equality.
  EXPECT_GE(late[0].at_ms, before);
}

// Read off its screen as well as told by its hook: an agent stopped in its
// turn (a question denied) ends it interrupted; one that fell quiet is done.
TEST(Stats, ATurnTheScreenShowsInterruptedEndsInterrupted) {
  Harness h;
  h.stats->topology(topology({"w", "c", "base"}, {agent_peer(1, "codex")}));
  h.on();
  (void)h.pulled();
  const auto t = static_cast<std::uint64_t>(wall_now_ms()) + 1'000;
  const auto at = [t](std::uint64_t ms) { return static_cast<std::int64_t>(t + ms); };
  // An idle read off the screen would normally end the turn as done; here the reason alone makes
  // it interrupted.
  auto stopped = status(hwa::State::Idle, t + 2'000, hwa::Source::Heuristic);
  std::get<hwa::event::StatusChanged>(stopped).status.reason = std::string(hwa::kInterrupted);
  h.stats->attention("w:c:1", std::vector<::attention::Event>{
                                  status(hwa::State::Running, t), stopped, status(hwa::State::Running, t + 3'000),
                                  status(hwa::State::Idle, t + 4'000, hwa::Source::Heuristic)});
  const auto turns = of_kind<facts::Turn>(h.pulled());
  ASSERT_EQ(turns.size(), 2u);
  EXPECT_EQ(turns[0], (facts::Turn{"w:c:1", at(0), at(2'000), facts::TurnEnd::Interrupted}));
  EXPECT_EQ(turns[1], (facts::Turn{"w:c:1", at(3'000), at(4'000), facts::TurnEnd::Done}));
}

// A program whose hook says its turn ended also when a question of it was
// denied (Copilot CLI): the screen showing it interrupted right after makes
// that same turn interrupted. Once the next turn opened it does not, and an
// idle that says nothing of an interruption never does.
TEST(Stats, ATurnEndedDoneThatTheScreenThenShowsInterruptedIsInterrupted) {
  Harness h;
  h.stats->topology(topology({"w", "c", "base"}, {agent_peer(1, "copilot_cli")}));
  h.on();
  (void)h.pulled();
  const auto t = static_cast<std::uint64_t>(wall_now_ms()) + 1'000;
  const auto at = [t](std::uint64_t ms) { return static_cast<std::int64_t>(t + ms); };
  // Makes an idle status from the screen that carries the interruption as its reason.
  auto interrupted = [](std::uint64_t when) {
    auto e = status(hwa::State::Idle, when, hwa::Source::Heuristic);
    std::get<hwa::event::StatusChanged>(e).status.reason = std::string(hwa::kInterrupted);
    return e;
  };
  // The interruption at 2'500 finds the turn that ended done, reports it again and forgets it, so
  // the one at 2'600 finds nothing. The idle at 4'500 has no reason and changes nothing. At 7'500
  // a turn is still open, so it ends interrupted at once, with no earlier done copy.
  h.stats->attention("w:c:1", std::vector<::attention::Event>{
                                  status(hwa::State::Running, t), status(hwa::State::TurnDone, t + 2'000),
                                  interrupted(t + 2'500), interrupted(t + 2'600),
                                  status(hwa::State::Running, t + 3'000), status(hwa::State::TurnDone, t + 4'000),
                                  status(hwa::State::Idle, t + 4'500, hwa::Source::Heuristic),
                                  status(hwa::State::Running, t + 5'000), status(hwa::State::TurnDone, t + 6'000),
                                  status(hwa::State::Running, t + 7'000), interrupted(t + 7'500)});
  const auto turns = of_kind<facts::Turn>(h.pulled());
  // The repeated turn keeps its start and its end at 2'000; the later stamp of 2'500 is not taken
  // over, and only the ending differs.
  EXPECT_EQ(turns, (std::vector<facts::Turn>{
                       {"w:c:1", at(0), at(2'000), facts::TurnEnd::Done},
                       {"w:c:1", at(0), at(2'000), facts::TurnEnd::Interrupted},
                       {"w:c:1", at(3'000), at(4'000), facts::TurnEnd::Done},
                       {"w:c:1", at(5'000), at(6'000), facts::TurnEnd::Done},
                       {"w:c:1", at(7'000), at(7'500), facts::TurnEnd::Interrupted},
                   }));
}

TEST(Stats, NothingIsMadeWhileCollectionIsOffAndOpenTurnsAreForgotten) {
  Harness h;
  h.stats->topology(topology({"w", "c", "base"}, {agent_peer(1, "codex")}));
  h.on();
  const auto t = static_cast<std::uint64_t>(wall_now_ms()) + 1'000;
  h.stats->attention("w:c:1", std::vector<::attention::Event>{status(hwa::State::Running, t)});
  // Switching off does not itself drop the open turn. The next attention call made while off does,
  // which is why the test sends one before switching on again.
  ASSERT_TRUE(h.stats->config(switch_on("desk-a", false), "desk-a", nullptr));
  EXPECT_FALSE(h.stats->active());
  (void)h.pulled();

  // While off: the batch is dropped and the open turn with it.
  h.stats->attention("w:c:1", std::vector<::attention::Event>{::attention::event::Prompt{std::nullopt}});
  h.on();
  // With the old turn forgotten there is nothing to close, so this status makes no turn that would
  // span the time collection was off.
  h.stats->attention("w:c:1", std::vector<::attention::Event>{status(hwa::State::TurnDone, t + 3'000)});
  const auto all = h.pulled();
  EXPECT_TRUE(of_kind<facts::Turn>(all).empty());
  EXPECT_TRUE(of_kind<facts::Prompt>(all).empty());
}

TEST(Stats, ANewlyEnabledConsumerHearsOfEverySessionTheHubKnows) {
  Harness h;
  // The hub gets no roots, so the sessions checked here come from the updates sent below.
  auto hub = usage::UsageHub::with_roots({}, false, env_of({}));
  auto updates = std::make_shared<sys::Channel<hwa::AttentionUpdate>>();
  updates->send(hwa::AttentionUpdate{"w:c:1", hwa::event::Session{"s-1"}});
  updates->send(hwa::AttentionUpdate{"w:c:1", hwa::event::Session{"s-2"}});
  updates->send(hwa::AttentionUpdate{"w:c:1", hwa::event::Session{"s-1"}});
  updates->send(hwa::AttentionUpdate{"w:c:2", hwa::event::Session{"s-3"}});
  updates->send(hwa::AttentionUpdate{"w:c:9", hwa::event::Session{"s-4"}});
  // The queue is filled and closed before follow is called; the check right after it expects the
  // updates to have been taken in by then.
  updates->close();
  hub->follow(updates);
  // The repeated s-1 keeps its first place and is not listed twice.
  EXPECT_EQ(hub->sessions().at("w:c:1"), (std::vector<std::string>{"s-1", "s-2"}));

  h.stats->topology(topology({"w", "c", "base"}, {agent_peer(1, "gemini_cli"), agent_peer(2, "shell")}));
  h.on("desk-a", hub.get());
  auto bindings = of_kind<facts::Binding>(h.pulled());
  // Of the four sessions two are announced: s-3 belongs to a shell, and w:c:9 is in no topology
  // the service has seen.
  ASSERT_EQ(bindings.size(), 2u);
  EXPECT_EQ(bindings[0].session, "s-1");
  EXPECT_EQ(bindings[1].session, "s-2");
  EXPECT_EQ(bindings[0].agent.agent, ::usage::Agent::GeminiCli);

  // The same consumer again announces nothing; a second one everything.
  h.on("desk-a", hub.get());
  EXPECT_TRUE(h.pulled().empty());
  // A second desktop is newly enabled, so peers and sessions are recorded anew. The pull still
  // goes through desk-a, which sees these facts because both consumers read one spool.
  h.on("desk-b", hub.get());
  const auto again = h.pulled();
  EXPECT_EQ(of_kind<facts::Binding>(again).size(), 2u);
  // The shell is announced as a peer although its session makes no binding.
  EXPECT_EQ(of_kind<facts::Peer>(again).size(), 2u);
}

TEST(Stats, AForeignConsumerIsRefusedAndNothingChanges) {
  Harness h;
  h.on("desk-a");
  // The request names desk-a but comes over a connection attached as desk-b. It fails before the
  // active state is computed again, so collection stays on.
  auto refused = h.stats->config(switch_on("desk-a", false), "desk-b", nullptr);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(h.stats->active());
  EXPECT_FALSE(h.stats->clear("desk-a", "desk-b"));
  EXPECT_FALSE(h.stats->ack(host_wire::usage::Ack{"desk-a", "x", 1}, "desk-b"));
  EXPECT_FALSE(h.stats->pull(host_wire::usage::Pull{"desk-a", std::nullopt, 0, 1'000}, "desk-b"));

  // Through the port the desktops reach it by, a caller's mistake with a
  // message that says why.
  auto port = usage::stats_port(h.stats, nullptr);
  auto answered = port->clear("desk-a", "desk-b");
  ASSERT_FALSE(answered);
  // A mismatch of ids is the caller's error; the next test expects Internal for a fault of the
  // host.
  EXPECT_EQ(answered.error().code, host_wire::ErrorCode::InvalidRequest);
  EXPECT_NE(answered.error().message.find("not the desktop id this connection attached with"), std::string::npos)
      << answered.error().message;
  EXPECT_TRUE(h.stats->active());
}

TEST(Stats, AFolderThatCannotBeWrittenIsTheHostsOwnFault) {
  test_support::TempDir temp;
  // A regular file takes the folder's place, so the folder cannot be made there whatever rights
  // the test runs with.
  test_support::write_file(temp / "usage-stats", "a file where the folder goes");
  // Opening still yields a service; the trouble reaches the caller with the config request that
  // needs to write.
  auto stats = Stats::open_with(temp / "usage-stats", false, {}, env_of({}));
  auto port = usage::stats_port(stats, nullptr);
  auto answered = port->config(switch_on("desk-a"), "desk-a");
  ASSERT_FALSE(answered);
  EXPECT_EQ(answered.error().code, host_wire::ErrorCode::Internal);
  EXPECT_FALSE(answered.error().message.empty());
  EXPECT_FALSE(stats->active());
}

// The task's state is fixed at Delivered for all kinds, so a different state in a resulting fact
// must come from the kind of event.
bridge_core::observer::TaskEvent task_event(std::uint64_t at, bridge_core::observer::TaskEventKind kind) {
  bridge_core::observer::TaskEvent e;
  e.task.id = "task-1f-1";
  e.task.sender = "terminal-007";
  e.task.recipient = "note-2";
  e.task.round = 2;
  e.task.state = bridge_wire::TaskState::Delivered;
  e.kind = std::move(kind);
  e.at_ms = at;
  return e;
}

TEST(Stats, TaskEventsAfterCollectionStartedBecomeTaskFacts) {
  Harness h;
  const std::int64_t before = wall_now_ms() - 60'000;
  // The observer is made before collection comes on and must follow the service's state later, not
  // keep the one it started with.
  auto observer = Stats::observer(h.stats, {"w", "c", "feat"});
  EXPECT_FALSE(observer->active());
  h.on();
  EXPECT_TRUE(observer->active());

  namespace kind = bridge_core::observer::kind;
  observer->task_event(task_event(static_cast<std::uint64_t>(before), kind::Created{}));
  // One second ahead keeps these events clear of the start of collection, even if both fall in the
  // same millisecond.
  const auto later = static_cast<std::uint64_t>(wall_now_ms() + 1'000);
  observer->task_event(task_event(later, kind::Finished{true}));
  observer->task_event(task_event(later, kind::SessionEnded{}));
  observer->task_event(task_event(later, kind::Delivered{true}));
  observer->task_event(task_event(later, kind::Delivered{false}));
  const auto tasks = of_kind<facts::TaskEvent>(h.pulled());
  ASSERT_EQ(tasks.size(), 4u);  // the one from before collection started is dropped
  EXPECT_EQ(tasks[0].event, facts::TaskEventKind::Result);
  // The event's own task said Delivered; Finished{true} turns that into a failed result, as
  // SessionEnded below turns it into Open.
  EXPECT_EQ(tasks[0].state, facts::TaskState::Failed);
  EXPECT_EQ(tasks[0].host, h.stats->host_id());
  EXPECT_FALSE(tasks[0].host.empty());
  EXPECT_EQ(tasks[0].layer_key, "w:c@feat");
  // The terminal's name becomes a peer id on the observer's layer with its zeros kept, while the
  // recipient "note-2" passes through unchanged.
  EXPECT_EQ(tasks[0].sender, "w:c@feat:007");
  EXPECT_EQ(tasks[0].recipient, "note-2");
  EXPECT_EQ(tasks[0].round, 2u);
  EXPECT_EQ(tasks[1].event, facts::TaskEventKind::SessionEnded);
  EXPECT_EQ(tasks[1].state, facts::TaskState::Open);
  EXPECT_FALSE(tasks[1].typed);
  // Whether the bridge typed the task in goes with its delivery.
  EXPECT_EQ(tasks[2].event, facts::TaskEventKind::Delivered);
  EXPECT_TRUE(tasks[2].typed);
  EXPECT_FALSE(tasks[3].typed);
}

TEST(Stats, BridgeNamesOfTerminalsBecomePeerIds) {
  // Naming needs just the layer's prefix, so no service is given.
  const TaskFacts facts("w:c@base", "w:c", nullptr);
  // A name is rewritten when "terminal-" is followed by digits and nothing else. "terminal-"
  // without a digit, "terminal-1a" and "terminal12" come back as they were, and 007 is not
  // shortened to 7.
  const std::pair<std::string, std::string> cases[] = {
      {"terminal-12", "w:c:12"},      {"terminal-007", "w:c:007"},  {"terminal-", "terminal-"},
      {"terminal-1a", "terminal-1a"}, {"terminal12", "terminal12"}, {"", ""},
      {"note-3", "note-3"},
  };
  for (const auto& [name, peer] : cases) EXPECT_EQ(facts.peer(name), peer) << name;
}

TEST(Stats, SettingsFromTheEnvironment) {
  // The two long numbers stand on either side of the 64-bit limit: the largest value is read, one
  // more counts as no number instead of wrapping to 0.
  const std::pair<std::optional<std::string>, std::optional<std::uint64_t>> numbers[] = {
      {"1500", 1500},
      {"+20", 20},
      {"0", 0},
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-5", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"1e3", std::nullopt},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"++1", std::nullopt},
      {"\xff", std::nullopt},
  };
  for (const auto& [text, value] : numbers) EXPECT_EQ(number_setting(text), value) << text.value_or("(unset)");

  EXPECT_EQ(cursors_every(env_of({{"KORVALE_USAGE_CURSORS_MS", "1500"}})), std::chrono::milliseconds(1500));
  EXPECT_EQ(cursors_every(env_of({{"KORVALE_USAGE_CURSORS_MS", "x"}})), kDefaultCursorsEvery);
  EXPECT_EQ(cursors_every(env_of({})), kDefaultCursorsEvery);

  // An empty first variable still wins over HOSTNAME, whereas one that is not UTF-8, further down,
  // lets the search go on.
  EXPECT_EQ(host_name(env_of({{"KORVALE_HOST_NAME", ""}, {"HOSTNAME", "h"}})), "");
  EXPECT_EQ(host_name(env_of({{"HOSTNAME", "h"}})), "h");
  EXPECT_EQ(host_name(env_of({{"COMPUTERNAME", "pc"}, {"HOSTNAME", "h"}})), "pc");
  EXPECT_EQ(host_name(env_of({{"KORVALE_HOST_NAME", "\xff"}, {"HOSTNAME", "h"}})), "h");
  EXPECT_EQ(host_name(env_of({})), "local");
}

}  // namespace
}  // namespace korvaled::stats

// The hub's host streams and its mends, against a scripted host on the
// real wire: the real service does not serve these streams yet, and never
// refuses a topology or a listing on purpose.
#include <gtest/gtest.h>

#include "korvale-desktop/machines/terminal_hub/hub_inner.h"
#include "korvale-desktop/testing/hub_fixtures.h"
#include "test_support/test_support.h"

namespace korvale_desktop::machines::terminal_hub {
namespace {

namespace body = host_wire::body;
namespace terminal = host_wire::terminal;
namespace attention = host_wire::attention;
namespace bridge = host_wire::bridge;
using korvale_desktop::testing::HubOnHost;
using korvale_desktop::testing::is;
using korvale_desktop::testing::is_terminal;
using korvale_desktop::testing::ScriptedHost;
using test_support::wait_until;

// One agent, node 1, in the base layer of workspace "w"; canvas "c" therefore has the prefix
// "w:c". Equal arguments give equal topologies, which the tests rely on when they compare what was
// sent.
bridge::Topology topology(std::string canvas, std::uint64_t revision = 1) {
  bridge::Topology t;
  t.layer = {"w", std::move(canvas), "base"};
  t.agents.push_back({1, "builder", std::nullopt, "codex", false, std::nullopt});
  t.revision = revision;
  return t;
}

// The topologies the host received, in order of arrival and with repeats, so a test can count
// resends.
std::vector<bridge::Topology> synced(const ScriptedHost& host) {
  std::vector<bridge::Topology> out;
  for (const auto& request : host.requests()) {
    if (const auto* sync = std::get_if<body::BridgeSync>(&request)) out.push_back(sync->payload);
  }
  return out;
}

// at() throws for a layer that has no record, so call it after a bridge_sync for that layer.
RecordedTopology::Push push_state(HubOnHost& rig, const bridge::LayerKey& layer) {
  return shared(rig.hub()).topologies.with([&](auto& map) { return map.at(layer).push; });
}

terminal::TerminalInfo running(std::string peer, std::uint64_t id, std::optional<std::string> agent = std::nullopt,
                               std::optional<std::string> desktop = std::nullopt) {
  return {id, std::move(peer), terminal::status::Running{}, 80, 24, 0, std::move(agent), std::move(desktop)};
}

// A rule that answers `list` with these terminals.
ScriptedHost::Rule lists(std::vector<terminal::TerminalInfo> terminals) {
  // The list is captured by value because the rule outlives this call. Returning nullopt leaves
  // other requests to the host's remaining rules.
  return [terminals](const host_wire::FrameBody& request) -> std::optional<host_wire::FrameBody> {
    if (!is_terminal<terminal::op::List>(request)) return std::nullopt;
    return body::TerminalOperationResult{terminal::result::Terminals{terminals}};
  };
}

TEST(HubTopology, APushTheHostRefusedIsSentAgainAtTheNextSync) {
  ScriptedHost host({"bridge"});
  int refusals = 1;
  host.on([&](const host_wire::FrameBody& request) -> std::optional<host_wire::FrameBody> {
    // Refuses the first sync and lets later ones through, as the counter is then 0.
    if (!is<body::BridgeSync>(request) || refusals == 0) return std::nullopt;
    --refusals;
    return host_wire::error_response(host_wire::ErrorCode::Internal, "bridge: disk full");
  });
  HubOnHost rig;
  rig.connect(host);
  const auto mine = topology("c");

  rig.hub().bridge_sync(mine);
  // The refusal must be recorded before the same topology is synced again; otherwise the second
  // call could find the first push still under way.
  ASSERT_TRUE(wait_until([&] { return push_state(rig, mine.layer) == RecordedTopology::Push::Failed; }));
  rig.hub().bridge_sync(mine);  // unchanged, but the host does not have it
  ASSERT_TRUE(wait_until([&] { return push_state(rig, mine.layer) == RecordedTopology::Push::Accepted; }));
  rig.hub().bridge_sync(mine);  // taken: nothing to send
  // A marker: once it has arrived, a needless third push of `mine` would have arrived before it
  // and shown up in the count.
  rig.hub().bridge_sync(topology("other"));
  ASSERT_TRUE(host.wait_for([](const auto& r) {
    const auto* sync = std::get_if<body::BridgeSync>(&r);
    return sync && sync->payload.layer.canvas == "other";
  }));
  const auto sent = synced(host);
  // The refused push, its repeat and the marker; the sync after the acceptance added nothing.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0], mine);
  EXPECT_EQ(sent[1], mine);
}

TEST(HubTopology, ARecordedTopologyReachesANewConnectionWithoutItsForeignPeers) {
  HubOnHost rig;
  // The last field of an agent or note names where a foreign one comes from. Agent 2 and note 3
  // have it set, agent 1 does not.
  auto mixed = topology("c");
  mixed.agents.push_back({2, "remote one", std::nullopt, "codex", false, "a"});
  mixed.notes.push_back({3, "plan", false, std::nullopt, "b"});
  // Both edges start at the local node 1 but end at a foreign one, so neither can remain once 2
  // and 3 are left out.
  mixed.edges = {{1, 2, bridge::ConnectionKind::Peer}, {1, 3, bridge::ConnectionKind::Context}};
  rig.hub().bridge_sync(mixed);  // not connected: recorded, and its job waits

  ScriptedHost host({"bridge"});
  rig.connect(host);
  ASSERT_TRUE(host.wait_for(is<body::BridgeSync>));
  // The first topology sent is the one checked, as the foreign nodes must be missing from the very
  // first push.
  const auto sent = synced(host).front();
  EXPECT_EQ(sent.agents, topology("c").agents);
  EXPECT_TRUE(sent.notes.empty());
  EXPECT_TRUE(sent.edges.empty());
}

TEST(HubListing, PendingClosesSurviveAFailedListing) {
  HubOnHost rig;
  // The node went while no host was reachable.
  rig.hub().close("w:c:5");

  ScriptedHost failing({});
  // With the listing refused, the hub can't learn which terminal id belongs to "w:c:5".
  failing.on([](const host_wire::FrameBody& request) -> std::optional<host_wire::FrameBody> {
    if (!is_terminal<terminal::op::List>(request)) return std::nullopt;
    return host_wire::error_response(host_wire::ErrorCode::Internal, "registry busy");
  });
  rig.connect(failing);
  // The Close job waiting since then is served on this connection too.
  rig.hub().bridge_sync(topology("marker"));  // nothing to do for a host without "bridge": a marker job
  // The marker was queued behind the Close job, so once it counts as accepted the Close job has
  // been served as well, and the checks below don't run too early.
  ASSERT_TRUE(wait_until([&] {
    return shared(rig.hub()).topologies.with(
        [](auto& map) { return map.begin()->second.push == RecordedTopology::Push::Accepted; });
  }));
  EXPECT_EQ(failing.count(is_terminal<terminal::op::Close>), 0u);
  // The key has to outlast the failed listing; dropping it here would leave the terminal running
  // on the host.
  EXPECT_TRUE(shared(rig.hub()).pending_close.copy().contains("w:c:5"));

  failing.close();
  ASSERT_TRUE(rig.wait_disconnected());
  ScriptedHost listing({});
  // Terminal 42 has the key waiting to be closed; 43 is there to show that other terminals are
  // left alone.
  listing.on(lists({running("w:c:5", 42), running("w:c:6", 43)}));
  rig.connect(listing);
  ASSERT_TRUE(listing.wait_for(is_terminal<terminal::op::Close>));
  const auto closes = [&] {
    std::vector<std::uint64_t> ids;
    for (const auto& request : listing.requests()) {
      if (is_terminal<terminal::op::Close>(request)) {
        ids.push_back(std::get<terminal::op::Close>(std::get<body::TerminalOperation>(request).payload).terminal_id);
      }
    }
    return ids;
  }();
  // The pending key was matched to its id through the listing: "w:c:5" became 42, and 43 got no
  // Close.
  EXPECT_EQ(closes, std::vector<std::uint64_t>{42});
  EXPECT_TRUE(shared(rig.hub()).pending_close.copy().empty());
  const Listing listed = rig.hub().listed();
  // The terminal just closed is left out of the listing as well, although the host still reported
  // it as running.
  ASSERT_EQ(listed.terminals.size(), 1u);
  EXPECT_EQ(listed.terminals[0].peer_id, "w:c:6");
}

// The terminals a service had, listed or started through this hub, are told
// ended once a connection finds another service in its place; a dropped
// connection to the same service, a terminal closed, one listed ended, and
// one the new service runs are none of them.
TEST(HubListing, TheTerminalsOfAServiceThatEndedAreToldOnceTheNextServiceIsConnected) {
  HubOnHost rig;
  // Shared by the first two hosts, which stand for the same service and so must list the same
  // terminals. "w:c:4" is listed as completed and must not be reported as lost later.
  const auto serves = [](ScriptedHost& host) {
    host.on(lists({running("w:c:1", 11),
                   running("w:c@l:2", 12),
                   {14, "w:c:4", terminal::status::Completed{0}, 80, 24, 0, std::nullopt, std::nullopt}}));
    host.on([](const host_wire::FrameBody& request) -> std::optional<host_wire::FrameBody> {
      if (!is_terminal<terminal::op::Create>(request)) return std::nullopt;
      return body::TerminalOperationResult{terminal::result::Created{21}};
    });
  };
  // The number tells services apart: 77 on two hosts is one service reached twice, 78 further down
  // is another.
  ScriptedHost first({}, 77);
  serves(first);
  rig.connect(first);
  first.close();
  ASSERT_TRUE(rig.wait_disconnected());

  // The same service again: nothing ended.
  ScriptedHost again({}, 77);
  serves(again);
  rig.connect(again);
  EXPECT_TRUE(rig.hub().take_lost_with_service().empty());
  // Started here since the listing, which only this hub knows of; and one
  // started and closed.
  rig.hub().create(TermSpec{.key = "w:c@l:3"});
  rig.hub().create(TermSpec{.key = "w:c:5"});
  // The views show that both creates were answered, so the close below has a terminal to act on.
  ASSERT_TRUE(wait_until([&] { return rig.hub().view("w:c@l:3") && rig.hub().view("w:c:5"); }));
  rig.hub().close("w:c:5");
  // The Close must reach the host before the connection drops, or "w:c:5" would not count as
  // closed there.
  ASSERT_TRUE(again.wait_for(is_terminal<terminal::op::Close>));
  again.close();
  ASSERT_TRUE(rig.wait_disconnected());

  // Another service, which runs "w:c:1" already (another desktop started it).
  ScriptedHost next({}, 78);
  next.on(lists({running("w:c:1", 31)}));
  rig.connect(next);
  // Of the five keys, "w:c:1" runs on the new service, "w:c:4" had ended and "w:c:5" was closed.
  // That leaves one terminal that was listed and one started here.
  EXPECT_EQ(rig.hub().take_lost_with_service(), (std::vector<std::string>{"w:c@l:2", "w:c@l:3"}));
  EXPECT_TRUE(rig.hub().take_lost_with_service().empty()) << "told once";
}

TEST(HubAttention, SnapshotFirstThenUpdatesAndAReconnectKeepsBellsOnly) {
  const attention::Status waiting{attention::State::NeedsInput, "asks a question", attention::Source::Hook, 90, 5};
  const attention::Status working{attention::State::Running, std::nullopt, attention::Source::Process, 100, 6};
  ScriptedHost host({"attention"});
  host.on([&](const host_wire::FrameBody& request) -> std::optional<host_wire::FrameBody> {
    if (!is<body::AttentionSubscribe>(request)) return std::nullopt;
    return body::AttentionSnapshot{{{"w:c:1", attention::event::StatusChanged{waiting}}}};
  });
  HubOnHost rig;
  rig.connect(host);
  // No wait is needed: start_connection applies the snapshot before it marks the hub connected.
  EXPECT_EQ(rig.hub().attention("w:c:1"), waiting);
  EXPECT_FALSE(rig.hub().attention("w:c:2"));

  host.push(body::Attention{{"w:c:1", attention::event::StatusChanged{working}}});
  host.push(body::Attention{{"w:c:2", attention::event::Bell{}}});
  host.push(body::Attention{{"w:c:2", attention::event::Bell{}}});
  // Pushed last on purpose. Updates are applied in order on one stream, so once the session is
  // there the status and both bells are in place too.
  host.push(body::Attention{{"w:c:2", attention::event::Session{"s-1"}}});
  ASSERT_TRUE(wait_until([&] { return !shared(rig.hub()).agent_sessions.copy().empty(); }));
  EXPECT_EQ(rig.hub().attention("w:c:1"), working);
  EXPECT_TRUE(rig.hub().bell_pending("w:c:2"));
  // One clear covers both bells; a bell that arrives afterwards counts as new.
  rig.hub().clear_bell("w:c:2");
  EXPECT_FALSE(rig.hub().bell_pending("w:c:2"));
  host.push(body::Attention{{"w:c:2", attention::event::Bell{}}});
  ASSERT_TRUE(wait_until([&] { return rig.hub().bell_pending("w:c:2"); }));

  host.close();
  ASSERT_TRUE(rig.wait_disconnected());
  ScriptedHost next({"attention"});
  rig.connect(next);
  // start_connection empties the attention map before it subscribes, so a status from the old
  // connection can't linger.
  EXPECT_FALSE(rig.hub().attention("w:c:1")) << "the new connection starts from its own snapshot";
  EXPECT_TRUE(rig.hub().bell_pending("w:c:2"));
  // The session was not taken before the connection dropped and is still handed out after it.
  EXPECT_EQ(rig.hub().take_agent_sessions("w:c"), (std::vector<std::pair<std::string, std::string>>{{"w:c:2", "s-1"}}));
}

TEST(HubCanvasStreams, IntentsWaitForTheirCanvasOthersAreRefusedAtOnce) {
  ScriptedHost host({"canvas_intents", "open_urls", "notes"});
  HubOnHost rig;
  // Registered before connecting, so the first intent already finds its canvas open. The base
  // layer has the plain prefix "w:c", the other one "w:c@review".
  rig.hub().register_canvas("w:c");
  rig.hub().register_canvas("w:c@review");
  rig.connect(host);

  auto intent = [](std::string id, std::string canvas, std::string layer) {
    return body::CanvasIntent{
        {std::move(id), {"w", std::move(canvas), std::move(layer)}, 1, host_wire::canvas::intent::Dismiss{4}}};
  };
  host.push(intent("i1", "c", "base"));
  host.push(intent("i2", "c", "review"));
  host.push(intent("i3", "closed", "base"));
  host.push(intent("i4", "c", "base"));
  host.push(body::OpenUrl{"https://example.org/a"});
  host.push(body::NoteChanged{"w", "c@review", 9});
  ASSERT_TRUE(host.wait_for(is<body::IntentResult>));
  // Waiting for three is needed because i4 comes after the refused i3, so the refusal alone
  // doesn't show that i4 was stored.
  ASSERT_TRUE(wait_until([&] { return shared(rig.hub()).intents.copy().size() == 3; }));
  // Each kind comes on a stream of its own, so one arriving says nothing of another.
  ASSERT_TRUE(wait_until([&] { return !shared(rig.hub()).note_changes.copy().empty(); }));
  ASSERT_TRUE(wait_until([&] { return !shared(rig.hub()).open_urls.copy().empty(); }));

  // Accepted intents send nothing back at this point, so the refusal is the last request the host
  // has seen.
  const auto refusal = std::get<body::IntentResult>(host.requests().back());
  EXPECT_EQ(refusal.id, "i3");
  EXPECT_EQ(refusal.outcome, host_wire::canvas::IntentOutcome(
                                 host_wire::canvas::outcome::Refused{"open this canvas in Korvale to change it"}));
  auto ids = [](const std::vector<host_wire::canvas::IntentRequest>& list) {
    std::vector<std::string> out;
    for (const auto& r : list) out.push_back(r.id);
    return out;
  };
  // i2 stays behind for its own layer, and i1 and i4 keep their order. The next call finds
  // nothing, since taking removes them.
  EXPECT_EQ(ids(rig.hub().take_intents("w:c")), (std::vector<std::string>{"i1", "i4"}));
  EXPECT_EQ(ids(rig.hub().take_intents("w:c")), std::vector<std::string>{});
  EXPECT_EQ(ids(rig.hub().take_intents("w:c@review")), (std::vector<std::string>{"i2"}));
  EXPECT_EQ(rig.hub().take_open_urls(), std::vector<std::string>{"https://example.org/a"});
  // "w:c@review" begins with "w:c", yet the change is not given to the base layer: prefixes are
  // compared whole.
  EXPECT_EQ(rig.hub().take_note_changes("w:c"), std::vector<std::uint64_t>{});
  EXPECT_EQ(rig.hub().take_note_changes("w:c@review"), std::vector<std::uint64_t>{9});
}

TEST(HubCanvasStreams, TheTaskQueueOfEachOpenCanvasIsPolled) {
  ScriptedHost host({"task_queue"});
  std::atomic<int> passes{0};
  host.on([&](const host_wire::FrameBody& request) -> std::optional<host_wire::FrameBody> {
    const auto* queue = std::get_if<body::BridgeQueue>(&request);
    if (!queue) return std::nullopt;
    if (queue->payload.canvas != "c") return body::BridgeQueued{};
    const int pass = ++passes;
    // The task stays the same and just its held reason changes between passes, so the second
    // result shows that a stored queue is replaced when a single field differs.
    return body::BridgeQueued{{{"t-1", 1, 2, 100, pass == 1 ? std::nullopt : std::optional<std::string>("busy")}}};
  });
  HubOnHost rig;
  rig.hub().register_canvas("w:c");
  // Must be skipped without ending the poll for the real canvas beside it.
  rig.hub().register_canvas("not a layer");
  rig.connect(host);
  ASSERT_TRUE(wait_until([&] { return rig.hub().queued("w:c").size() == 1; }));
  // Read between the first and second pass, which kQueuePollPause keeps two seconds apart, so the
  // reason is still unset.
  EXPECT_FALSE(rig.hub().queued("w:c")[0].held);
  // Needs a second pass, so this takes about two seconds.
  ASSERT_TRUE(wait_until([&] { return rig.hub().queued("w:c")[0].held == "busy"; }));
  EXPECT_TRUE(rig.hub().queued("w:other").empty());
  EXPECT_EQ(host.count([](const auto& r) {
    const auto* q = std::get_if<body::BridgeQueue>(&r);
    return q && q->payload.canvas != "c";
  }),
            0u)
      << "a registered key that is no layer is skipped";
}

TEST(HubInput, TypingWhileTheHostIsUnreachableIsReportedOnce) {
  ScriptedHost host({});
  host.on([](const host_wire::FrameBody& request) -> std::optional<host_wire::FrameBody> {
    if (!is_terminal<terminal::op::Create>(request)) return std::nullopt;
    return body::TerminalOperationResult{terminal::result::Created{5}};
  });
  HubOnHost rig;
  rig.connect(host);
  rig.hub().create(TermSpec{.key = "w:c:1"});
  // The view must exist before typing is sent to its key.
  ASSERT_TRUE(wait_until([&] { return rig.hub().view("w:c:1").has_value(); }));
  rig.hub().send_input("w:c:1", "ls\r", false);
  // Shows that typing gets through while connected, so the notice further down comes from the lost
  // connection alone.
  ASSERT_TRUE(host.wait_for(is_terminal<terminal::op::Input>));
  EXPECT_TRUE(rig.hub().take_notices().empty());

  host.close();
  ASSERT_TRUE(rig.wait_disconnected());
  // Two keystrokes and one notice: the second has the same cause as the first and is not reported
  // again.
  rig.hub().send_input("w:c:1", "x", false);
  rig.hub().send_input("w:c:1", "y", false);
  EXPECT_EQ(
      rig.hub().take_notices(),
      std::vector<std::string>{"The terminal service isn't connected, so what you typed didn't reach the terminal."});
}

}  // namespace
}  // namespace korvale_desktop::machines::terminal_hub

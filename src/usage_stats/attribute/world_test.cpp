/*
 * Tests peer id parsing, the filling of a world, task keys, the index and the lookups built on it,
 * each on a small world written out by hand. Most cases store their facts in an order that differs
 * from time order, or with equal times, so that a lookup which sorts wrongly or breaks ties the
 * other way fails. The index tests fill task_events completely before calling index(), since the
 * index points into that vector.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "usage_stats/attribute/world.h"

namespace usage_stats::attribute {
namespace {

using facts::TaskEvent;
using facts::TaskEventKind;

// Every event starts on host "h1" with the same sender and recipient; a test overwrites just the
// fields it is about, so what it sets afterwards is what matters.
TaskEvent event(std::string layer_key, std::string task_id, TaskEventKind kind, int64_t at) {
  return TaskEvent{.host = "h1",
                   .layer_key = std::move(layer_key),
                   .task_id = std::move(task_id),
                   .event = kind,
                   .at_ms = at,
                   .sender = "ws:c:1",
                   .recipient = "ws:c@base:2"};
}

// The first two colons split the text and later ones stay in the last part, so "c:d" survives
// whole. Likewise the first "@" starts the layer, which gives "x@y". An empty layer is accepted
// and differs from an absent one, while the other parts must not be empty.
TEST(PeerIdParse, PartsAndRefusals) {
  struct Case {
    std::string text;
    std::optional<PeerId> want;
  };
  const std::vector<Case> cases = {
      {"a:b:c", PeerId{"a", "b", std::nullopt, "c"}},
      {"a:b@l1:c:d", PeerId{"a", "b", "l1", "c:d"}},
      {"a:b@:c", PeerId{"a", "b", "", "c"}},
      {"a:b@x@y:c", PeerId{"a", "b", "x@y", "c"}},
      {"a::c", std::nullopt},
      {":b:c", std::nullopt},
      {"a:b:", std::nullopt},
      {"a:@l:c", std::nullopt},
      {"a:b", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(PeerId::parse(c.text), c.want) << c.text;
}

// An absent layer is spelled "@base" in the layer key and the full id but left out of the written
// form. An empty layer is not the base layer and stays as "ws:c@".
TEST(PeerIdParse, DerivedTextsSpellTheBaseLayerOnlyWhereKeysNeedIt) {
  const auto base = PeerId::parse("ws:c:7").value();
  EXPECT_EQ(base.layer_key(), "ws:c@base");
  EXPECT_EQ(base.full(), "ws:c@base:7");
  EXPECT_EQ(base.written(), "ws:c:7");
  const auto layered = PeerId::parse("ws:c@fix:7:x").value();
  EXPECT_EQ(layered.layer_key(), "ws:c@fix");
  EXPECT_EQ(layered.full(), "ws:c@fix:7:x");
  EXPECT_EQ(layered.written(), "ws:c@fix:7:x");
  const auto empty_layer = PeerId::parse("ws:c@:7").value();
  EXPECT_EQ(empty_layer.layer_key(), "ws:c@");
  EXPECT_EQ(empty_layer.written(), "ws:c@:7");
}

TEST(WorldAdd, KeepsTheSixKindsInStorageOrderAndDropsTheRest) {
  World w;
  // The first peer has the later time (2 before 1), so the order checks below would fail if add()
  // sorted by time.
  EXPECT_TRUE(w.add(facts::Peer{.peer_id = "p", .at_ms = 2}));
  EXPECT_TRUE(w.add(facts::Peer{.peer_id = "q", .at_ms = 1}));
  EXPECT_TRUE(w.add(facts::Binding{"p", usage::Agent::Codex, "s", 1, facts::BindingSource::Hook}));
  EXPECT_TRUE(w.add(facts::PeerClosed{"p", 3, std::nullopt}));
  EXPECT_TRUE(w.add(facts::Prompt{"p", 4, facts::PromptKind::Direct, std::nullopt}));
  EXPECT_TRUE(w.add(facts::Turn{"p", 4, 5, facts::TurnEnd::Done}));
  EXPECT_TRUE(w.add(event("L", "t", TaskEventKind::Created, 1)));
  // These three kinds have no list in World, and add() reports that by returning false.
  EXPECT_FALSE(w.add(facts::Call{.key = "k"}));
  EXPECT_FALSE(w.add(facts::Gap{}));
  EXPECT_FALSE(w.add(facts::VendorTotal{.key = "v"}));
  ASSERT_EQ(w.peers.size(), 2u);
  EXPECT_EQ(w.peers[0].peer_id, "p");
  EXPECT_EQ(w.peers[1].peer_id, "q");
  EXPECT_EQ(w.bindings.size(), 1u);
  EXPECT_EQ(w.closes.size(), 1u);
  EXPECT_EQ(w.prompts.size(), 1u);
  EXPECT_EQ(w.turns.size(), 1u);
  EXPECT_EQ(w.task_events.size(), 1u);
  // Roots are not facts; they are set on the world directly, so add() must leave them empty.
  EXPECT_TRUE(w.roots.empty());
}

// A task handed to another machine is recorded there with the host it came
// from; its events there must key to the origin's layer, or one task would
// become two.
TEST(TaskKeyOf, ForwardedEventsTakeTheirOriginsKey) {
  World w;
  // Same host and task id as the real origin and stored before it, but without forwarded_to.
  // Taking it for the origin would give "ws:c@base/t1".
  TaskEvent origin_without_target = event("ws:c@base", "t1", TaskEventKind::Created, 1);
  origin_without_target.host = "home";
  TaskEvent origin = event("ws:c@fix", "t1", TaskEventKind::Delivered, 2);
  origin.host = "home";
  origin.forwarded_to = "far";
  TaskEvent far = event("other:d@base", "t1", TaskEventKind::Result, 3);
  far.host = "far";
  far.forwarded_from = "home";
  // No event on "home" has the id "t2", so this one has no origin to borrow a key from and must
  // keep its own layer.
  TaskEvent orphan = event("other:d@base", "t2", TaskEventKind::Result, 4);
  orphan.host = "far";
  orphan.forwarded_from = "home";
  w.task_events = {origin_without_target, origin, far, orphan};

  EXPECT_EQ(w.task_key_of(w.task_events[0]), "ws:c@base/t1");
  EXPECT_EQ(w.task_key_of(w.task_events[1]), "ws:c@fix/t1");
  EXPECT_EQ(w.task_key_of(w.task_events[2]), "ws:c@fix/t1");
  EXPECT_EQ(w.task_key_of(w.task_events[3]), "other:d@base/t2");

  const Index index = w.index();
  // task_key_of() scans the list while index() uses a hash map; this holds the two to the same
  // answer for every event.
  for (const auto& e : w.task_events) EXPECT_EQ(index.key_of(e), w.task_key_of(e));
  // The origin at 2 and the far event at 3 share one list, and the far event's own layer gets
  // none.
  ASSERT_EQ(index.events("ws:c@fix/t1").size(), 2u);
  EXPECT_TRUE(index.events("other:d@base/t1").empty());
}

TEST(WorldIndex, TaskListsByTimeStablyAndTaskIdListsInStorageOrder) {
  World w;
  // Times 30, 10, 5, 10 in storage order. On layer L the sorted list is positions 1, 3, 0: the two
  // events at 10 keep their storage order, and position 2 belongs to layer M.
  w.task_events = {event("L", "t", TaskEventKind::Result, 30), event("L", "t", TaskEventKind::Created, 10),
                   event("M", "t", TaskEventKind::Created, 5), event("L", "t", TaskEventKind::Delivered, 10)};
  const Index index = w.index();
  const auto by_time = index.events("L/t");
  ASSERT_EQ(by_time.size(), 3u);
  // Comparing addresses also shows that the index points at the world's events and holds no
  // copies.
  EXPECT_EQ(by_time[0], &w.task_events[1]);
  EXPECT_EQ(by_time[1], &w.task_events[3]);
  EXPECT_EQ(by_time[2], &w.task_events[0]);
  const auto by_id = index.with_task_id("t");
  ASSERT_EQ(by_id.size(), 4u);
  // The list by task id spans both layers and ignores time, so it matches storage order exactly.
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(by_id[i], &w.task_events[i]);
  EXPECT_TRUE(index.events("unknown/t").empty());
}

TEST(ResolveIn, OwnLayerOrFullIdFirstThenTheWrittenId) {
  World w;
  TaskEvent elsewhere = event("ws:c@other", "t", TaskEventKind::Created, 1);
  // Stored ahead of the peer's own event, so a single pass that accepted all kinds of match at
  // once would pick this one for a base-layer peer numbered 2.
  elsewhere.recipient = "ws:c:2";  // written form of a base-layer peer
  TaskEvent own = event("ws:c@fix", "t", TaskEventKind::Created, 2);
  own.recipient = "ws:c@fix:9";
  TaskEvent to_full = event("ws:d@base", "u", TaskEventKind::Delivered, 3);
  // The layer is foreign to the peer; only the full id in the recipient can match.
  to_full.recipient = "ws:c@fix:2";
  TaskEvent to_written = event("ws:e@base", "v", TaskEventKind::Delivered, 4);
  to_written.recipient = "ws:c:2";
  w.task_events = {elsewhere, own, to_full, to_written};
  const Index index = w.index();

  const auto on_fix = PeerId::parse("ws:c@fix:2").value();
  const auto on_base = PeerId::parse("ws:c:2").value();
  // Two events carry the id "t". The first has another layer and a recipient without "@fix", so
  // the second, on the peer's own layer, is found.
  EXPECT_EQ(w.resolve_in(index, on_fix, "t"), "ws:c@fix/t");
  EXPECT_EQ(w.resolve_in(index, on_fix, "u"), "ws:d@base/u");
  // The written form of this peer is "ws:c@fix:2", which does not equal the stored recipient
  // "ws:c:2".
  EXPECT_EQ(w.resolve_in(index, on_fix, "v"), std::nullopt);
  // The base-layer peer matches "t" only through the written recipient.
  EXPECT_EQ(w.resolve_in(index, on_base, "t"), "ws:c@other/t");
  EXPECT_EQ(w.resolve_in(index, on_base, "v"), "ws:e@base/v");
  EXPECT_EQ(w.resolve_in(index, on_base, "nobody"), std::nullopt);
}

TEST(ParentOf, NamedParentFirstThenTheWindowCoveringCreation) {
  World w;
  TaskEvent later_names_parent = event("L", "child", TaskEventKind::Result, 50);
  // The parent is named only by the result at 50, not by the creation at 10.
  later_names_parent.parent = "p";
  w.task_events = {event("L", "child", TaskEventKind::Created, 10), later_names_parent,
                   event("L", "plain", TaskEventKind::Delivered, 5), event("L", "plain", TaskEventKind::Created, 20),
                   event("L", "nocreate", TaskEventKind::Delivered, 40)};
  const Index index = w.index();
  // Ordered by start, as parent_of() expects when it searches from the back. The first window
  // spans the other two, so each later one is tested against a wider window that also covers the
  // moment.
  const std::vector<TaskWindow> windows = {
      {.peer = "ws:c:1", .key = "L/outer", .start = 0, .end = 100, .end_by = WindowEnd::Next},
      {.peer = "ws:c:1", .key = "direct:ws:c:1:15", .start = 15, .end = 30, .end_by = WindowEnd::Idle},
      {.peer = "ws:c:1", .key = std::nullopt, .start = 35, .end = 45, .end_by = WindowEnd::Next},
  };
  // The window from 0 to 100 covers the creation at 10 and would give "L/outer", yet the named
  // parent comes first.
  EXPECT_EQ(World::parent_of(index, "L/child", windows), "L/p");
  // Created at 20: the later window covering 20 decides.
  EXPECT_EQ(World::parent_of(index, "L/plain", windows), "direct:ws:c:1:15");
  // No "created": its first event (40) lies in a window without a key, and
  // the scan stops there.
  EXPECT_EQ(World::parent_of(index, "L/nocreate", windows), std::nullopt);
  // Three ways to have no parent: no window at all, a key without events, and a direct key, which
  // has no slash to split at.
  EXPECT_EQ(World::parent_of(index, "L/plain", {}), std::nullopt);
  EXPECT_EQ(World::parent_of(index, "L/unknown", windows), std::nullopt);
  EXPECT_EQ(World::parent_of(index, "direct:ws:c:1:15", windows), std::nullopt);
}

TEST(WorldRole, LatestAtOrBeforeElseEarliestAfter) {
  World w;
  // The two facts at 100 settle ties in both directions. The blank role at 300 includes a no-break
  // space, which must count as white space for the orchestrator flag to decide. The fact at 500
  // has neither role nor flag and yields "No role".
  w.peers = {
      {.peer_id = "p", .at_ms = 100, .role = "first"},
      {.peer_id = "p", .at_ms = 100, .role = "second"},
      {.peer_id = "p", .at_ms = 300, .role = " \u00a0 ", .orchestrator = true},
      {.peer_id = "p", .at_ms = 400, .role = "  \tlead \n"},
      {.peer_id = "p", .at_ms = 500},
      {.peer_id = "q", .at_ms = 200, .role = "q-early"},
      {.peer_id = "q", .at_ms = 200, .role = "q-late"},
  };
  struct Case {
    std::string peer;
    int64_t at;
    std::optional<std::string> role;
  };
  const std::vector<Case> cases = {
      {"p", 150, "second"},                            // equal times before: the later stored
      {"p", 100, "second"},       {"p", 99, "first"},  // all after: the earliest, the earlier stored
      {"p", 350, "Orchestrator"},                      // a role of only white space
      {"p", 450, "lead"},         {"p", 600, "No role"}, {"q", 0, "q-early"}, {"nobody", 1000, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(w.role(c.peer, c.at), c.role) << c.peer << " at " << c.at;
}

TEST(WorldBinding, BeforeWinsElseUpToTenMinutesAfter) {
  using facts::BindingSource;
  World w;
  // Each session has a pair with equal times, and the paired entries differ in peer id, so the
  // result tells which of the two was chosen.
  w.bindings = {
      {"old", usage::Agent::ClaudeCode, "s", 0, BindingSource::Launch},
      {"late", usage::Agent::ClaudeCode, "s", 1'000'000, BindingSource::Hook},
      {"later", usage::Agent::ClaudeCode, "s", 1'000'000, BindingSource::Hook},
      {"codex", usage::Agent::Codex, "t", 2'000'000, BindingSource::Hook},
      {"codex-2", usage::Agent::Codex, "t", 2'000'000, BindingSource::Launch},
  };
  struct Case {
    usage::Agent agent;
    std::string session;
    int64_t at;
    std::optional<std::string> peer;
    BindingBy how = BindingBy::Hook;
  };
  // The Codex pair at 2'000'000 probes the limit of 600'000: a call at 1'400'000 is exactly that
  // far ahead and is matched, one at 1'399'999 is a millisecond too early. A match after the call
  // reports Backfill in place of the binding's own source.
  const std::vector<Case> cases = {
      // A binding at or before the call wins however old it is.
      {usage::Agent::ClaudeCode, "s", 999'999, "old", BindingBy::Launch},
      // Equal times at or before: the later stored.
      {usage::Agent::ClaudeCode, "s", 1'000'000, "later", BindingBy::Hook},
      {usage::Agent::Codex, "t", 2'000'001, "codex-2", BindingBy::Launch},
      // Nothing before: the first up to ten minutes after, the earlier stored.
      {usage::Agent::Codex, "t", 1'400'000, "codex", BindingBy::Backfill},
      {usage::Agent::Codex, "t", 1'399'999, std::nullopt},
      {usage::Agent::ClaudeCode, "t", 2'000'000, std::nullopt},  // the agent counts
      {usage::Agent::Codex, "s", 0, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto found = w.binding(c.agent, c.session, c.at);
    // ASSERT leaves the test on a mismatch, so below this line found and c.peer are either both
    // set or both absent and can be dereferenced.
    ASSERT_EQ(found.has_value(), c.peer.has_value()) << c.session << " at " << c.at;
    if (!found) continue;
    EXPECT_EQ(found->binding->peer_id, *c.peer);
    EXPECT_EQ(found->how, c.how) << *c.peer;
  }
}

// INT64_MAX minus INT64_MIN does not fit in 64 bits, and signed overflow is undefined, so the
// distance cannot be found by plain subtraction. The second call lies exactly 600'000 before the
// binding and must still match.
TEST(WorldBinding, TimesAtTheEndsOfTheRangeDoNotOverflow) {
  World w;
  w.bindings = {{"p", usage::Agent::Codex, "s", INT64_MAX, facts::BindingSource::Hook}};
  EXPECT_FALSE(w.binding(usage::Agent::Codex, "s", INT64_MIN).has_value());
  EXPECT_TRUE(w.binding(usage::Agent::Codex, "s", INT64_MAX - 600'000).has_value());
}

TEST(EmptyWorld, EveryLookupIsAbsent) {
  // A const world, so this also fails to compile if one of these lookups stops being const.
  const World w;
  const Index index = w.index();
  const auto peer = PeerId::parse("ws:c:1").value();
  EXPECT_EQ(w.resolve_in(index, peer, "t"), std::nullopt);
  // With no events for the key, parent_of() must return before it reads the time of the first one.
  EXPECT_EQ(World::parent_of(index, "L/t", {}), std::nullopt);
  EXPECT_EQ(w.role("ws:c:1", 0), std::nullopt);
  EXPECT_FALSE(w.binding(usage::Agent::ClaudeCode, "s", 0).has_value());
  EXPECT_TRUE(w.windows_in(index, "ws:c:1").empty());
  EXPECT_EQ(w.root_of("/home"), nullptr);
  EXPECT_TRUE(w.tasks().empty());
}

}  // namespace
}  // namespace usage_stats::attribute

#include "bridge_core/tasks/tasks.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bridge_core/tasks/task_file.h"
#include "bridge_core/testing/layer.h"

namespace bridge_core {
namespace {

using bridge_core_testing::agent;
using bridge_core_testing::error_text;
using bridge_core_testing::Layer;
using bridge_core_testing::peer_edge;
using bridge_core_testing::topology;
using Cmd = bw::WireCommand;

tasks::TaskRecord record(std::string id, std::string session = "now") {
  tasks::TaskRecord r;
  r.delivery.id = std::move(id);
  r.delivery.sender = "terminal-1";
  r.delivery.recipient = "terminal-2";
  r.delivery.prompt = "p";
  r.session = std::move(session);
  return r;
}

// Records t0, t1, ... oldest first; `shape` says what each is: 'r' a
// collected result, 'u' a result never collected, 'o' an open task, 'e' an
// open task of an earlier run.
tasks::TaskStore store_of(size_t count, const std::function<char(size_t)>& shape) {
  tasks::TaskStore store;
  store.resume("now");
  for (size_t i = 0; i < count; ++i) {
    const char kind = shape(i);
    auto r = record("t" + std::to_string(i), kind == 'e' ? "earlier" : "now");
    if (kind == 'r' || kind == 'u') r.result = bw::TaskResult{r.delivery.id, "a", "b", 0, bw::TaskState::Completed, ""};
    r.result_read = kind == 'r';
    store.records.push_back(std::move(r));
  }
  return store;
}

std::vector<std::string> ids(const tasks::TaskStore& s) {
  std::vector<std::string> out;
  for (const auto& r : s.records) out.push_back(r.delivery.id);
  return out;
}

TEST(TaskStore, PushDropsOnlyCollectedResultsOldestFirst) {
  struct Case {
    const char* what;
    std::function<char(size_t)> shape;
    size_t size_after;
    std::vector<std::string> gone;
  };
  const std::vector<Case> cases = {
      {"the oldest collected result goes, however new", [](size_t i) { return i == 500 || i == 700 ? 'r' : 'u'; },
       1000, {"t500"}},
      {"uncollected results, open tasks and those of earlier runs all stay",
       [](size_t i) { return "uoe"[i % 3]; }, 1001, {}},
  };
  for (const auto& c : cases) {
    auto s = store_of(1000, c.shape);
    s.push(record("new"));
    EXPECT_EQ(s.records.size(), c.size_after) << c.what;
    EXPECT_EQ(s.records.back().delivery.id, "new") << c.what;
    for (const auto& id : c.gone) EXPECT_EQ(s.find(id), nullptr) << c.what;
    EXPECT_EQ(ids(s).size() + c.gone.size(), 1001u) << c.what;
  }
  // Below the bound nothing is dropped, collected or not.
  auto small = store_of(10, [](size_t) { return 'r'; });
  small.push(record("new"));
  EXPECT_EQ(small.records.size(), 11u);
}

TEST(TaskStore, AFullLayerRefusesANewTaskUntilAResultIsCollected) {
  const auto pair = topology({agent(1, "Alice"), agent(2, "Bob"), agent(5, "Far", "codex", {}, false, "m2")},
                             {peer_edge(1, 2), peer_edge(2, 5)});
  Layer layer(pair);
  auto full = store_of(tasks::kRecordLimit, [](size_t i) { return i % 2 ? 'o' : 'u'; });
  full.resume("s1");
  for (auto& r : full.records) r.session = "s1";
  layer.bridge = Bridge("w-test.sock", pair, std::move(full));
  for (uint64_t node : {1, 2, 5}) layer.bridge.set_token(node, bridge_core_testing::token_for(node));

  EXPECT_EQ(error_text(layer.answer(1, Cmd::SendTask{"Bob", "one more", {}, {}, {}, {}})),
            "conflict: " + tasks::full_refusal());
  EXPECT_TRUE(layer.host.typed_into(2).empty()) << "a refused task is never typed in";
  EXPECT_EQ(layer.bridge.tasks().records.size(), tasks::kRecordLimit);

  bw::TaskDelivery d;
  d.id = "task-x-1";
  d.sender = "terminal-5";
  d.recipient = "terminal-2";
  d.prompt = "from afar";
  const auto refused = layer.bridge.accept_forwarded(layer.host, "m2", {d.id, "local", 1, hw::forwarded::Task{d, {}}});
  ASSERT_TRUE(std::holds_alternative<federation::Refusal>(refused));
  EXPECT_EQ(std::get<federation::Refusal>(refused).kind, federation::Refusal::Kind::Retry)
      << "the other machine keeps it and tries again";

  // Alice collects one result: its record makes room.
  const auto collected = layer.answer(1, Cmd::WaitResult{"t0", 0});
  ASSERT_TRUE(collected.get_if<bw::WireResponse::TaskResult>()->result.has_value());
  const std::string id = layer.send(1, "Bob", "one more");
  EXPECT_EQ(layer.bridge.tasks().find("t0"), nullptr);
  EXPECT_NE(layer.bridge.tasks().find(id), nullptr);
  EXPECT_EQ(layer.bridge.tasks().records.size(), tasks::kRecordLimit);
}

// A run may find kept what an earlier one under the same session text made
// (a service started again within the same millisecond, a store copied over):
// its ids are passed over, since every change is saved and replayed by id.
TEST(TaskStore, ANewTaskNeverTakesTheIdOfAKeptRecord) {
  tasks::TaskStore kept;
  auto earlier = record("task-s1-1", "s1");
  earlier.result = bw::TaskResult{"task-s1-1", "terminal-1", "terminal-2", 0, bw::TaskState::Completed, "old"};
  earlier.delivery.state = bw::TaskState::Completed;
  kept.records.push_back(std::move(earlier));
  kept.resume("s1");
  const auto pair = topology({agent(1, "Alice"), agent(2, "Bob")}, {peer_edge(1, 2)});
  Layer l(pair);
  l.bridge = Bridge("w-test.sock", pair, std::move(kept));
  for (uint64_t node : {1, 2}) l.bridge.set_token(node, bridge_core_testing::token_for(node));

  EXPECT_EQ(l.send(1, "Bob", "New."), "task-s1-2");
  EXPECT_EQ(l.send(1, "Bob", "Newer."), "task-s1-3");
  EXPECT_EQ(l.bridge.tasks().find("task-s1-1")->result->content, "old");
}

TEST(TaskStore, TheInboxKeepsItsNewestKeys) {
  tasks::TaskStore s;
  for (size_t i = 0; i <= tasks::kInboxBound; ++i) s.receive("m/" + std::to_string(i));
  EXPECT_EQ(s.inbox.size(), tasks::kInboxBound);
  EXPECT_FALSE(s.received("m/0"));
  EXPECT_TRUE(s.received("m/1"));
  s.receive("m/5");
  EXPECT_EQ(s.inbox.back(), "m/4096");
}

// ---- what the store notes of its changes --------------------------------------

hw::OutboxItem item(std::string id) {
  return {std::move(id), "m2", 1, hw::forwarded::Result{bw::TaskResult{"t", "a", "b", 0, bw::TaskState::Completed, ""}}};
}

// A store of 1,000 results, all collected but t9's (pushing prunes), two
// items queued, a full inbox and a request, saved as it is.
tasks::TaskStore busy_store() {
  auto s = store_of(1000, [](size_t i) { return i == 9 ? 'u' : 'r'; });
  s.outbox = {item("i1"), item("i2")};
  for (size_t i = 0; i < tasks::kInboxBound; ++i) s.inbox.push_back("k" + std::to_string(i));
  s.requests.push_back({"req-1", "m2", 5, Cmd::NoteRead{"note-3"}, "now"});
  return s;
}

// Every kind of change the store makes.
void change_everything(tasks::TaskStore& s) {
  s.find_mut("t7")->delivery.prompt = "edited";
  (void)s.find_mut("t8");  // looked at, left alone
  s.push(record("new-1"));
  s.push(record("new-2"));
  s.mark_read("t9");
  s.unqueue("i1");
  s.queue(item("i3"));
  s.queue(item("i1"));  // back, at the end
  s.receive("fresh");
  (void)s.take_requests();
}

TEST(TaskChanges, AChangeHoldsOnlyWhatChangedAndTurnsTheSavedStoreIntoTheNewOne) {
  auto s = busy_store();
  const auto saved = s;
  change_everything(s);
  const auto change = s.pending_change();
  EXPECT_EQ(change.removed, (std::vector<std::string>{"t0", "t1"})) << "pruned by the two pushes";
  std::vector<std::string> written;
  for (const auto& r : change.records) written.push_back(r.delivery.id);
  EXPECT_EQ(written, (std::vector<std::string>{"t7", "new-1", "new-2", "t9"})) << "t8 was left as it was";
  EXPECT_EQ(change.unqueued, (std::vector<std::string>{"i1"}));
  ASSERT_EQ(change.queued.size(), 2u);
  EXPECT_EQ(change.queued[0].id, "i3");
  EXPECT_EQ(change.queued[1].id, "i1");
  EXPECT_EQ(change.received, (std::vector<std::string>{"fresh"}));
  EXPECT_EQ(change.requests, std::optional<std::vector<tasks::PendingRequest>>(std::vector<tasks::PendingRequest>{}));

  auto rebuilt = saved;
  rebuilt.apply(change);
  EXPECT_EQ(tasks::to_text(rebuilt), tasks::to_text(s));
  s.written();
  EXPECT_TRUE(s.pending_change().empty());
}

TEST(TaskChanges, ARollBackTakesBackWhatFollowedTheSavepointButNotTheReadMarks) {
  auto s = busy_store();
  const auto saved = s;
  // Before the savepoint: changes nobody waits for, not saved yet.
  s.find_mut("t3")->delivery.held = "busy";
  s.push(record("early"));
  const auto at_savepoint = s;

  s.savepoint();
  EXPECT_FALSE(s.changed_since_savepoint());
  (void)s.find_mut("t8");
  EXPECT_FALSE(s.changed_since_savepoint()) << "a record looked at and left alone is no change";
  s.mark_read("t9");
  EXPECT_FALSE(s.changed_since_savepoint()) << "a read mark is nobody's answer";
  change_everything(s);
  s.find_mut("t3")->delivery.held.reset();
  EXPECT_TRUE(s.changed_since_savepoint());

  const auto made = s.roll_back();
  std::vector<std::string> made_ids;
  for (const auto& r : made) made_ids.push_back(r.delivery.id);
  EXPECT_EQ(made_ids, (std::vector<std::string>{"new-1", "new-2"}));
  auto expected = at_savepoint;
  expected.mark_read("t9");
  EXPECT_EQ(tasks::to_text(s), tasks::to_text(expected));
  EXPECT_FALSE(s.changed_since_savepoint());

  // What is still to be saved is exactly what happened before the
  // savepoint, and the read mark.
  auto rebuilt = saved;
  rebuilt.apply(s.pending_change());
  EXPECT_EQ(tasks::to_text(rebuilt), tasks::to_text(s));
}

}  // namespace
}  // namespace bridge_core

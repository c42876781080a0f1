/*
 * Drives a whole layer with a recording observer and compares the events the bridge reports with
 * what was done to its tasks. The bridge gets a copy of the observer, while each test reads the
 * event list through the original, so the two must share that list. Events come from comparisons
 * made when the bridge tells, which is why some tests call tell themselves before looking. The
 * last test carries one task store through three bridges, as restarts of the service would.
 */
#include <gtest/gtest.h>

#include <map>

#include "bridge_core/testing/layer.h"

namespace bridge_core {
namespace {

using bridge_core_testing::agent;
using bridge_core_testing::Layer;
using bridge_core_testing::peer_edge;
using bridge_core_testing::RecordingObserver;
using bridge_core_testing::topology;
using Cmd = bw::WireCommand;

// Alice is wired to both others, while Bob and Sh have no wire between them, so the tests send
// from Alice.
hw::Topology pair() {
  return topology({agent(1, "Alice"), agent(2, "Bob"), agent(3, "Sh", "shell")}, {peer_edge(1, 2), peer_edge(1, 3)});
}

// "Created task-s1-1", ... in the order reported.
std::vector<std::string> names(const std::vector<observer::TaskEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) {
    // The last return takes whatever no branch above matched, so a kind added to the variant would
    // show up here as SessionEnded until it gets its own branch.
    const char* kind = std::visit(
        [](const auto& k) {
          using K = std::decay_t<decltype(k)>;
          namespace ok = observer::kind;
          if constexpr (std::is_same_v<K, ok::Created>) return "Created";
          if constexpr (std::is_same_v<K, ok::Delivered>) return "Delivered";
          if constexpr (std::is_same_v<K, ok::Finished>) return k.failed ? "Failed" : "Finished";
          if constexpr (std::is_same_v<K, ok::Cancelled>) return "Cancelled";
          if constexpr (std::is_same_v<K, ok::OverBudget>) return "OverBudget";
          if constexpr (std::is_same_v<K, ok::Superseded>) return "Superseded";
          return "SessionEnded";
        },
        e.kind);
    out.push_back(std::string(kind) + " " + e.task.id);
  }
  return out;
}

TEST(BridgeObserver, ReportsEachChangeOnceInItsOrder) {
  Layer l(pair());
  RecordingObserver observer;
  const auto events = observer.events();
  l.bridge.set_observer(std::make_unique<RecordingObserver>(observer), 0);

  const auto a = l.send(1, "Bob", "typed in");
  // The shell is not typed into, so this task stays undelivered: it goes from Created straight to
  // Cancelled, with no Delivered between.
  const auto b = l.send(1, "Sh", "waits");
  l.answer(1, Cmd::CancelTask{b, std::nullopt});
  l.answer(2, Cmd::SubmitResult{a, "x", true});
  EXPECT_EQ(names(*events), (std::vector<std::string>{"Created " + a, "Delivered " + a, "Created " + b,
                                                      "Cancelled " + b, "Failed " + a}));
}

// A task typed into its recipient's prompt is told so, with the moment it
// went in; one a shell takes with `korvale next` is not typed, and neither
// is a typed task once it was taken back and taken again.
TEST(BridgeObserver, ADeliveryTellsWhetherTheBridgeTypedTheTaskIn) {
  Layer l(pair());
  RecordingObserver observer;
  const auto events = observer.events();
  l.bridge.set_observer(std::make_unique<RecordingObserver>(observer), 0);
  const auto typed = l.send(1, "Bob", "typed in");
  const auto taken = l.send(1, "Sh", "taken");
  ASSERT_NE(l.answer(3, Cmd::NextTask{0}).get_if<bw::WireResponse::NextTask>(), nullptr);
  l.bridge.tell();
  std::map<std::string, bool> delivered;
  for (const auto& e : *events) {
    if (const auto* d = std::get_if<observer::kind::Delivered>(&e.kind)) {
      delivered[e.task.id] = d->typed;
      // The event carries the time of the delivery itself, not the time at which the bridge got
      // round to telling it.
      EXPECT_EQ(e.at_ms, e.task.delivered_at_ms.value_or(0)) << e.task.id;
    }
  }
  EXPECT_EQ(delivered, (std::map<std::string, bool>{{typed, true}, {taken, false}}));
  // Kept with the task, so that a later look tells the same.
  EXPECT_TRUE(l.bridge.tasks().find(typed)->typed);
  EXPECT_FALSE(l.bridge.tasks().find(taken)->typed);
}

// A task the bridge failed because its recipient's program ended first is
// told so; one its recipient failed is not.
TEST(BridgeObserver, AFailureTellsWhetherTheBridgeGaveItBecauseTheProgramWentAway) {
  Layer l(pair());
  RecordingObserver observer;
  const auto events = observer.events();
  l.bridge.set_observer(std::make_unique<RecordingObserver>(observer), 0);
  const auto reported = l.send(1, "Bob", "failed by Bob");
  l.answer(2, Cmd::SubmitResult{reported, "no", true});
  // Bob has to be ready again for the second task to go into his program; only a task that went in
  // can be lost with it.
  l.at_prompt(2);
  const auto lost = l.send(1, "Bob", "lost in a restart");
  l.host.restart(2);
  // The tick lets the bridge notice the restart and fail the task; the tell then reports that
  // change.
  l.bridge.tick(l.host);
  l.bridge.tell();
  std::map<std::string, std::optional<tasks::Lost>> finished;
  for (const auto& e : *events) {
    if (const auto* f = std::get_if<observer::kind::Finished>(&e.kind)) finished[e.task.id] = f->lost;
  }
  // Both tasks end as failures, so only the lost field tells them apart.
  EXPECT_EQ(finished, (std::map<std::string, std::optional<tasks::Lost>>{{reported, std::nullopt},
                                                                          {lost, tasks::Lost::Restarted}}));
}

TEST(BridgeObserver, AnInactiveObserverHearsNothingUntilItWakesAndThenHearsEverything) {
  Layer l(pair());
  RecordingObserver observer(false);
  const auto events = observer.events();
  const auto active = observer.activity();
  l.bridge.set_observer(std::make_unique<RecordingObserver>(observer), 0);
  const auto a = l.send(1, "Bob", "p");
  EXPECT_TRUE(events->empty());
  *active = true;
  // No task has changed since the flag was switched, so the bridge is marked by hand to make the
  // next tell compare again.
  l.bridge.dirty();
  l.bridge.tell();
  EXPECT_EQ(names(*events), (std::vector<std::string>{"Created " + a, "Delivered " + a}));
}

TEST(BridgeObserver, OpenTasksOfAnEarlierRunAreReportedEndedOnceAcrossRestarts) {
  Layer before(pair(), "run1");
  const auto id = before.send(1, "Bob", "open when the service stopped");
  // This is a copy of the store, as if saved by the first run; resuming it under another session
  // name makes the open task one of an earlier run.
  auto store = before.bridge.tasks();
  store.resume("run2");
  Bridge second("w", pair(), store);
  RecordingObserver observer;
  second.set_observer(std::make_unique<RecordingObserver>(observer), 42);
  EXPECT_EQ(names(*observer.events()), (std::vector<std::string>{"SessionEnded " + id}));
  EXPECT_EQ(observer.events()->at(0).at_ms, 42u);
  EXPECT_TRUE(second.take_tasks_dirty()) << "the reported flag must be saved";

  // Taken after the report, so the store now holds the flag that keeps the third bridge silent.
  store = second.tasks();
  store.resume("run3");
  Bridge third("w", pair(), store);
  RecordingObserver again;
  third.set_observer(std::make_unique<RecordingObserver>(again), 43);
  EXPECT_TRUE(again.events()->empty());
}

}  // namespace
}  // namespace bridge_core

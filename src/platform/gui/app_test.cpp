/*
 * Checks how entity updates, subscriptions, tasks and windows behave together, seen through the
 * public handles. Counter is the source: bump changes its value, emits it and notifies, and
 * Watcher or Panel records what arrives. Most tests run on TestApp, where time moves through
 * advance and pending work is drained by run_until_parked, so they need no sleeping. One test
 * builds an App on a headless platform instead, to see work run on another thread.
 */
#include <gtest/gtest.h>

#include <future>

#include "platform/gui/testing/testing.h"

namespace gui {
namespace {

struct Counter : Emits<int> {
  explicit Counter(Cx<Counter>&) {}
  int value = 0;
  void bump(Cx<Counter>& cx) {
    ++value;
    cx.emit(value);
    cx.notify();
  }
};

struct Watcher {
  Watcher(Cx<Watcher>& cx, Handle<Counter> c) {
    sub = cx.subscribe(c, [](Watcher& w, const int& v, Cx<Watcher>&) { w.seen.push_back(v); });
    obs = cx.observe(c, [](Watcher& w, Cx<Watcher>&) { ++w.notified; });
  }
  std::vector<int> seen;
  int notified = 0;
  // Kept apart so that a test can end the event subscription while the observation goes on
  // counting.
  Subscription sub, obs;
};

TEST(App, EventsAndObservationsArriveAfterTheUpdateAndStopWithTheSubscription) {
  testing::TestApp t;
  App& app = t.app();
  auto counter = app.create<Counter>();
  auto watcher = app.create<Watcher>(counter);
  counter.update(app, [&](Counter& c, Cx<Counter>& cx) {
    c.bump(cx);
    // Effects wait for the outermost update to finish.
    EXPECT_TRUE(watcher.read(app).seen.empty());
  });
  EXPECT_EQ(watcher.read(app).seen, std::vector<int>{1});
  EXPECT_EQ(watcher.read(app).notified, 1);
  // Ends the event side alone. The second bump emits 2, so seen must stay at {1}, while notified
  // still goes from 1 to 2.
  watcher.update(app, [](Watcher& w, Cx<Watcher>&) { w.sub.end(); });
  counter.update(app, [](Counter& c, Cx<Counter>& cx) { c.bump(cx); });
  EXPECT_EQ(watcher.read(app).seen, std::vector<int>{1});
  EXPECT_EQ(watcher.read(app).notified, 2);
}

TEST(App, WeakHandlesFailAfterTheLastStrongHandleGoes) {
  testing::TestApp t;
  auto counter = t.app().create<Counter>();
  auto weak = counter.downgrade();
  EXPECT_TRUE(weak.upgrade());
  // Drops the one strong handle. The weak handle made above does not keep the counter alive, so
  // both upgrade and update must now report failure.
  counter = {};
  EXPECT_FALSE(weak.upgrade());
  EXPECT_FALSE(weak.update(t.app(), [](Counter&, Cx<Counter>&) {}));
}

TEST(App, DeferRunsAfterTheCurrentUpdate) {
  testing::TestApp t;
  auto counter = t.app().create<Counter>();
  std::vector<std::string> order;
  counter.update(t.app(), [&](Counter&, Cx<Counter>& cx) {
    cx.defer([&](Counter&, Cx<Counter>&) { order.push_back("deferred"); });
    order.push_back("update");
  });
  EXPECT_EQ(order, (std::vector<std::string>{"update", "deferred"}));
}

TEST(Executor, TimerFiresAtTheFakeClocksTime) {
  testing::TestApp t;
  auto counter = t.app().create<Counter>();
  // The task is returned out of the update and held in a local, because dropping it would cancel
  // the timer before the clock gets there.
  Task<void> timer = counter.update(t.app(), [](Counter&, Cx<Counter>& cx) {
    return cx.spawn_after(ms(180), [](Counter& c, Cx<Counter>& cx) { c.bump(cx); });
  });
  // One millisecond short of 180, so the value must still be 0; the next advance lands exactly on
  // the deadline, which already counts as due.
  t.advance(ms(179));
  EXPECT_EQ(counter.read(t.app()).value, 0);
  t.advance(ms(1));
  EXPECT_EQ(counter.read(t.app()).value, 1);
}

TEST(Executor, DroppedTimerNeverFires) {
  testing::TestApp t;
  auto counter = t.app().create<Counter>();
  {
    Task<void> timer = counter.update(t.app(), [](Counter&, Cx<Counter>& cx) {
      return cx.spawn_after(ms(10), [](Counter& c, Cx<Counter>& cx) { c.bump(cx); });
    });
  }
  t.advance(ms(50));
  EXPECT_EQ(counter.read(t.app()).value, 0);
}

TEST(Executor, DetachedTimerStillFires) {
  testing::TestApp t;
  auto counter = t.app().create<Counter>();
  counter.update(t.app(), [](Counter&, Cx<Counter>& cx) {
    // detach gives up the task without cancelling it, so the timer fires although no one holds a
    // handle to it.
    cx.spawn_after(ms(10), [](Counter& c, Cx<Counter>& cx) { c.bump(cx); }).detach();
  });
  t.advance(ms(50));
  EXPECT_EQ(counter.read(t.app()).value, 1);
}

TEST(Executor, BackgroundResultComesBackThroughTheWeakHandle) {
  testing::TestApp t;
  auto counter = t.app().create<Counter>();
  Task<void> job = counter.update(t.app(), [](Counter&, Cx<Counter>& cx) {
    // The background step returns 41 and the continuation gets it as v, along with the counter
    // reached through the weak handle, so the stored value is 41 + 1 = 42.
    return cx.spawn_background([] { return 41; }).then(cx.weak(), [](Counter& c, int v, Cx<Counter>&) {
      c.value = v + 1;
    });
  });
  t.run_until_parked();
  EXPECT_EQ(counter.read(t.app()).value, 42);

  // Dropping the continuation's task cancels it.
  Task<void> dropped = counter.update(t.app(), [](Counter&, Cx<Counter>& cx) {
    return cx.spawn_background([] { return 7; }).then(cx.weak(), [](Counter& c, int v, Cx<Counter>&) { c.value = v; });
  });
  // Cancelled before the queue is drained, so the 7 never reaches the counter and 42 stays.
  dropped.cancel();
  t.run_until_parked();
  EXPECT_EQ(counter.read(t.app()).value, 42);
}

TEST(Executor, RealPoolRunsWorkOffTheUiThread) {
  HeadlessPlatform platform;
  App app(platform, false);
  std::atomic<bool> ran{false};
  std::promise<std::thread::id> where;
  auto task = app.spawn_background([&] {
    ran = true;  // before the promise: the test may end right after it
    where.set_value(std::this_thread::get_id());
  });
  auto id = where.get_future().get();
  EXPECT_NE(id, std::this_thread::get_id());
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace gui

namespace gui {
namespace {

struct Panel {
  explicit Panel(Cx<Panel>&) {}
  Element render(Window&, Cx<Panel>&) { return block().size_full(); }
  std::vector<int> seen;
  Subscription sub;
};

TEST(App, WindowBoundSubscriptionStopsWithTheWindow) {
  testing::TestApp t;
  auto counter = t.app().create<Counter>();
  auto panel = t.app().create<Panel>();
  auto w1 = t.open_window({10, 10}, [&](Window&, App&) { return AnyView(panel); });
  auto w2 = t.open_window({10, 10}, [&](Window&, App&) { return AnyView(panel); });
  panel.update(t.app(), [&](Panel& p, Cx<Panel>& cx) {
    // Bound to w1, although the panel is shown in both windows.
    p.sub = subscribe_in(cx, w1.window(), counter,
                         [](Panel& p, const int& v, Window&, Cx<Panel>&) { p.seen.push_back(v); });
  });
  counter.update(t.app(), [](Counter& c, Cx<Counter>& cx) { c.bump(cx); });
  EXPECT_EQ(panel.read(t.app()).seen, std::vector<int>{1});
  // The panel, its stored subscription and the second window all remain, so if the next event goes
  // missing, the closing of w1 is the cause.
  w1.window().close();
  t.run_until_parked();
  counter.update(t.app(), [](Counter& c, Cx<Counter>& cx) { c.bump(cx); });
  EXPECT_EQ(panel.read(t.app()).seen, std::vector<int>{1});
  (void)w2;
}

}  // namespace
}  // namespace gui

/*
 * Drives small views in a test app whose clock moves only when a test advances it, and checks what
 * the window keeps between frames and what it paints. Most state tests use a view that copies what
 * the window hands its render into its own fields, where the test reads it after the frame is
 * drawn. The painting tests look at rendered pixels, the accessibility test at the JSON dump, and
 * the last one at the frame counter.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/gui/testing/testing.h"

namespace gui {
namespace {

using testing::TestApp;

struct Count {
  explicit Count(Cx<Count>&) {}
  int n = 0;
};

// A view whose render reads keyed state, an animation and a spring, and
// registers a focus-out listener.
struct Motion {
  explicit Motion(Cx<Motion>& cx) : field(cx.focus_handle()), other(cx.focus_handle()) {}
  Element render(Window& w, Cx<Motion>& cx) {
    if (show_state) {
      state = w.keyed_state<Count>("list-state", [](App& app) { return app.create<Count>(); });
    }
    // The flag picks the key, so flipping it makes the window see a new animation, not a change to
    // the running one.
    progress = w.animation(leaving ? "sheet-1" : "sheet-0", Animation{});
    position = w.spring("row", target);
    // The listener holds the view weakly, so being registered with the window does not keep the
    // view alive.
    auto weak = cx.weak();
    return block()
        .id("root")
        .size_full()
        .child(
            block().id("field").track_focus(field).tab_stop().size(10).on_paint([this, weak](Bounds, Window& w, App&) {
              w.on_focus_out(
                  field, [weak](Window&, App& app) { weak.update(app, [](Motion& m, Cx<Motion>&) { ++m.blurs; }); });
            }))
        .child(block().id("other").track_focus(other).tab_stop().size(10));
  }
  FocusHandle field, other;
  bool show_state = true;
  Handle<Count> state;
  bool leaving = false;
  float progress = 0, position = 0, target = 0;
  int blurs = 0;
};

// Members are built in this order and each needs the one before: the app creates the view, and the
// window's root callback returns it.
struct Fixture {
  TestApp t;
  Handle<Motion> view = t.app().create<Motion>();
  testing::TestWindow w = t.open_window({100, 100}, [this](Window&, App&) { return AnyView(view); });
  // Meant for reading: a change made through it notifies nobody, so no frame would follow. Use
  // change() to alter the view and draw it.
  Motion& m() { return const_cast<Motion&>(view.read(t.app())); }
  void change(std::function<void(Motion&)> f) {
    view.update(t.app(), [&](Motion& v, Cx<Motion>& cx) {
      f(v);
      cx.notify();
    });
    t.run_until_parked();
  }
};

TEST(WindowState, KeyedStateLivesWhileFramesAskForIt) {
  Fixture f;
  auto first = f.m().state;
  f.change([](Motion&) {});
  EXPECT_EQ(f.m().state, first);
  // The test and the view each hold a strong handle. Both must be dropped, or the weak one could
  // still be upgraded whatever the window did.
  auto weak = first.downgrade();
  first = {};
  f.change([](Motion& m) {
    m.show_state = false;
    m.state = {};
  });
  EXPECT_FALSE(weak.upgrade());
  f.change([](Motion& m) { m.show_state = true; });
  EXPECT_TRUE(f.m().state);
}

TEST(WindowState, AnimationRunsOnTheClockAndRestartsUnderANewKey) {
  Fixture f;
  EXPECT_EQ(f.m().progress, 0);
  EXPECT_TRUE(f.w.window().animating());
  f.t.advance(ms(90));
  // Halfway through the 180 ms the curve gives 1 - 0.5^5 = 0.96875.
  EXPECT_NEAR(f.m().progress, 1 - std::pow(0.5f, 5.f), 1e-4);
  f.t.advance(ms(90));
  EXPECT_EQ(f.m().progress, 1);
  EXPECT_FALSE(f.w.window().animating());  // no frames once it ended
  f.change([](Motion& m) { m.leaving = true; });
  EXPECT_EQ(f.m().progress, 0);
}

TEST(WindowState, ReducedMotionJumpsToTheEnd) {
  Fixture f;
  // Set after the first frame, so the check below is made on a fresh animation started by the new
  // key.
  f.t.app().set_reduced_motion(true);
  f.change([](Motion& m) { m.leaving = true; });
  EXPECT_EQ(f.m().progress, 1);
}

TEST(WindowState, SpringStartsAtRestThenSettlesOnItsTarget) {
  Fixture f;
  f.t.advance(ms(200));  // the sheet animation of this view ends first
  // The first call for a key takes the target as its position, so nothing moves until the target
  // changes.
  EXPECT_EQ(f.m().position, 0);
  EXPECT_FALSE(f.w.window().animating());
  f.change([](Motion& m) { m.target = 100; });
  f.t.advance(ms(16));
  float early = f.m().position;
  EXPECT_GT(early, 0);
  EXPECT_LT(early, 100);
  // Another 960 ms. The exact comparison that follows needs the spring to land on its target, not
  // merely come close.
  for (int i = 0; i < 60; ++i) f.t.advance(ms(16));
  EXPECT_EQ(f.m().position, 100);
  EXPECT_FALSE(f.w.window().animating());
}

TEST(WindowState, FocusOutRunsWhenFocusLeaves) {
  Fixture f;
  f.w.click("#field");
  EXPECT_EQ(f.m().blurs, 0);
  f.w.click("#other");
  EXPECT_EQ(f.m().blurs, 1);
  // Clicking what already has the focus takes it from nothing, so the count stays. It also shows
  // that listeners added at each paint do not pile up.
  f.w.click("#other");
  EXPECT_EQ(f.m().blurs, 1);
}

struct Runs {
  explicit Runs(Cx<Runs>&) {}
  Element render(Window&, Cx<Runs>&) {
    return block().id("root").size_full().background(rgb(0)).child(
        block().id("runs").size_full().on_paint([](Bounds b, Window& w, App&) {
          // Each run covers four bytes: the As in bold red, the Bs in regular green with an
          // underline.
          TextRun runs[] = {{4, {"DejaVu Sans Mono", 700, false}, rgb(0xff0000), false},
                            {4, {"DejaVu Sans Mono", 400, false}, rgb(0x00ff00), true}};
          w.paint_runs("AAAABBBB", 20, runs, b.origin, 24);
        }));
  }
};

TEST(WindowText, RunsPaintInTheirColours) {
  TestApp t;
  auto v = t.app().create<Runs>();
  auto w = t.open_window({200, 30}, [&](Window&, App&) { return AnyView(v); });
  auto px = w.render();
  bool red = false, green = false;
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 200; ++x) {
      uint32_t c = px.at(x, y);
      // Only nearly pure colours count, which leaves out blended glyph edges. The ranges overlap
      // from 45 to 50, so the place where the runs meet need not be known exactly.
      if (((c >> 16) & 0xff) > 0xc0 && ((c >> 8) & 0xff) < 0x40) red |= x < 50;
      if (((c >> 8) & 0xff) > 0xc0 && ((c >> 16) & 0xff) < 0x40) green |= x >= 45;
    }
  }
  EXPECT_TRUE(red);
  EXPECT_TRUE(green);
}

struct Dashed {
  explicit Dashed(Cx<Dashed>&) {}
  Element render(Window&, Cx<Dashed>&) {
    return block().id("root").size_full().background(rgb(0)).padding(10).child(
        block().id("box").size(60).border(2, rgb(0xffffff)).border_dashed());
  }
};

TEST(WindowPaint, DashedBorderLeavesGaps) {
  TestApp t;
  auto v = t.app().create<Dashed>();
  auto w = t.open_window({100, 100}, [&](Window&, App&) { return AnyView(v); });
  auto px = w.render();
  int on = 0, off = 0;
  // The padding puts the 60 pixel box at 10 to 70, so y 10 runs along its top border. Sampling 52
  // pixels from 14 to 65 stays clear of the corners.
  for (int x = 14; x < 66; ++x) ((px.at(x, 10) & 0xff) > 0x80 ? on : off)++;
  EXPECT_GT(on, 20);
  EXPECT_GT(off, 10);
  EXPECT_EQ(px.at(10, 10) & 0xffffff, 0xffffffu);  // corners stay solid
}

}  // namespace
}  // namespace gui
namespace gui {
namespace {

struct Term {
  explicit Term(Cx<Term>&) {}
  Element render(Window&, Cx<Term>&) {
    return block().id("term").role(Role::Terminal, "shell").size(100).access_children([] {
      AccessChild row;
      // An id that means something only within this element; the window makes its own from it.
      row.node_id = 7;
      row.info.role = Role::Label;
      row.info.name = "$ ls";
      row.width = 100;
      row.height = 14;
      return std::vector<AccessChild>{row};
    });
  }
};

TEST(WindowAccess, SubtreeHookNodesAppearUnderTheirElement) {
  TestApp t;
  auto v = t.app().create<Term>();
  auto w = t.open_window({100, 100}, [&](Window&, App&) { return AnyView(v); });
  auto j = nlohmann::json::parse(w.dump_json());
  auto kid = j[0]["children"][0];
  EXPECT_EQ(kid["role"], "label");
  EXPECT_EQ(kid["name"], "$ ls");
  // The dumped id combines the parent's id with the child's, so child 7 of two different elements
  // gets two ids, as the last check shows.
  EXPECT_NE(kid["id"], "7");
  // Stable across frames.
  w.window().refresh();
  t.run_until_parked();
  EXPECT_EQ(nlohmann::json::parse(w.dump_json())[0]["children"][0]["id"], kid["id"]);
  EXPECT_NE(access_child_id(1, 7), access_child_id(2, 7));
}

}  // namespace
}  // namespace gui

namespace gui {
namespace {

TEST(WindowFrames, NextFrameStepRunsBeforeTheFrame) {
  Fixture f;
  uint64_t frames = f.w.window().frame_count();
  std::vector<uint64_t> ran_at;
  f.w.window().on_next_frame([&](Window& w, App&) { ran_at.push_back(w.frame_count()); });
  f.t.run_until_parked();
  // The equality proves two things: the callback ran exactly once, and it ran before the frame
  // counter moved on.
  EXPECT_EQ(ran_at, std::vector<uint64_t>{frames});
  EXPECT_GT(f.w.window().frame_count(), frames);
}

}  // namespace
}  // namespace gui

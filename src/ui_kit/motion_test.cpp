// Sheet motion, and the section heading, empty state and field frame.
#include "ui_kit/motion.h"

#include <gtest/gtest.h>

#include "platform/gui/testing/testing.h"
#include "ui_kit/color.h"
#include "ui_kit/icon.h"
#include "ui_kit/sheet_parts.h"
#include "ui_kit/text_field.h"

namespace ui_kit {
namespace {

using gui::testing::TestApp;
using gui::testing::TestWindow;
using motion::Sheet;
using motion::SheetState;
using namespace std::chrono_literals;

// A view with one sheet that has a button inside it.
struct SheetView {
  explicit SheetView(gui::Cx<SheetView>&) {}
  gui::Element render(gui::Window& w, gui::Cx<SheetView>& cx) {
    gui::Block root;
    root.id("root").size_full();
    // A sheet that is Gone draws no panel at all, which is why the tests can take a missing
    // "#panel" as proof that it closed.
    if (sheet.state == SheetState::Gone) return root;
    gui::Block panel;
    panel.id("panel")
        .width(200)
        .height(100)
        .background(gui::rgb(0x202020))
        .child(gui::block().id("inside").size(40).on_click(cx.listener(
            [](SheetView& v, const gui::ClickEvent&, gui::Window&, gui::Cx<SheetView>&) { ++v.clicks_inside; })));
    return root.child(motion::sheet_motion(w, std::move(panel), "panel", sheet.state == SheetState::Leaving));
  }
  // The first callback finds the sheet again from the view when the exit timer fires; the second
  // counts how often the sheet was forgotten.
  void close(gui::Cx<SheetView>& cx) {
    sheet.dismiss_and_forget(
        cx, [](SheetView& v) -> Sheet& { return v.sheet; }, [](SheetView& v, gui::Cx<SheetView>&) { ++v.forgotten; });
  }
  Sheet sheet;
  int forgotten = 0;
  int clicks_inside = 0;
};

// One window showing one SheetView. The app is declared before the handle and the window, so it is
// destroyed after them.
struct Fixture {
  Fixture() {
    view = t.app().create<SheetView>();
    w = std::make_unique<TestWindow>(
        t.open_window({300, 200}, [v = view](gui::Window&, gui::App&) { return gui::AnyView(v); }));
  }
  // Runs fn inside an update of the view, then lets pending work finish, so a check after this
  // call sees deferred callbacks already done.
  template <typename Fn>
  void with(Fn fn) {
    view.update(t.app(), [&](SheetView& v, gui::Cx<SheetView>& cx) { fn(v, cx); });
    t.run_until_parked();
  }
  const SheetView& v() { return view.read(t.app()); }
  TestApp t;
  gui::Handle<SheetView> view;
  std::unique_ptr<TestWindow> w;
};

// The generation goes 1 on open, 2 on close and 3 on reopening. The exit timer holds 2, so it
// finds a mismatch when it fires and returns without touching the sheet.
TEST(SheetMotion, ReopeningWithinTheExitKeepsItOpenAndNeverForgets) {
  Fixture f;
  f.with([](SheetView& v, auto& cx) {
    v.sheet.open();
    cx.notify();
  });
  f.with([](SheetView& v, auto& cx) { v.close(cx); });
  EXPECT_EQ(f.v().sheet.state, SheetState::Leaving);
  f.t.advance(100ms);
  f.with([](SheetView& v, auto& cx) {
    v.sheet.open();
    cx.notify();
  });
  // 300 ms after the close, well past the 180 ms at which its timer was due.
  f.t.advance(200ms);
  EXPECT_EQ(f.v().sheet.state, SheetState::Open);
  EXPECT_EQ(f.v().forgotten, 0);
}

// The second close finds the sheet Leaving and returns at once: it starts no second timer and
// leaves the generation alone, so the first timer still matches.
TEST(SheetMotion, ClosingTwiceForgetsOnce) {
  Fixture f;
  f.with([](SheetView& v, auto& cx) {
    v.sheet.open();
    cx.notify();
  });
  f.with([](SheetView& v, auto& cx) { v.close(cx); });
  f.t.advance(50ms);
  f.with([](SheetView& v, auto& cx) { v.close(cx); });
  f.t.advance(100ms);
  // 150 ms after the first close, short of the 180 ms exit; the next step takes it to 250 ms.
  EXPECT_EQ(f.v().sheet.state, SheetState::Leaving);
  f.t.advance(100ms);
  EXPECT_EQ(f.v().sheet.state, SheetState::Gone);
  EXPECT_EQ(f.v().forgotten, 1);
  EXPECT_FALSE(f.w->find("#panel"));
}

TEST(SheetMotion, ALeavingSheetTakesNoClicks) {
  Fixture f;
  f.with([](SheetView& v, auto& cx) {
    v.sheet.open();
    cx.notify();
  });
  // Lets the arrival finish, so the first click meets a sheet at rest.
  f.t.advance(200ms);
  f.w->click("#inside");
  EXPECT_EQ(f.v().clicks_inside, 1);
  f.with([](SheetView& v, auto& cx) { v.close(cx); });
  // No time has passed since the close, so the button is still drawn. The shield that sheet_motion
  // adds as the last child covers it and takes the press.
  f.w->click("#inside");
  EXPECT_EQ(f.v().clicks_inside, 1);
}

// With reduced motion the state is Gone before close returns, but forget is deferred until the
// running update is over.
TEST(SheetMotion, ReducedMotionGoesAtOnceAndForgetsAfterTheUpdate) {
  Fixture f;
  f.t.app().set_reduced_motion(true);
  f.with([](SheetView& v, auto& cx) {
    v.sheet.open();
    cx.notify();
  });
  // Starts at -1 so that the 0 expected below also shows that the update ran.
  int forgotten_during = -1;
  f.with([&](SheetView& v, auto& cx) {
    v.close(cx);
    forgotten_during = v.forgotten;
    EXPECT_EQ(v.sheet.state, SheetState::Gone);
  });
  EXPECT_EQ(forgotten_during, 0);
  EXPECT_EQ(f.v().forgotten, 1);
  EXPECT_FALSE(f.w->find("#panel"));
}

// The offset is (1 - p) * 8, so p = 0 puts the panel at 8 and p = 1 at 0, the top of the root.
TEST(SheetMotion, ArrivesFromEightPixelsLowAndTransparent) {
  Fixture f;
  f.with([](SheetView& v, auto& cx) {
    v.sheet.open();
    cx.notify();
  });
  auto start = *f.w->find("#panel");
  EXPECT_EQ(start.opacity, 0.f);
  EXPECT_EQ(start.bounds.top(), 8.f);
  // Half of the 180 ms: quintic ease-out gives 1 - 0.5^5, about 0.97, which lies between the two
  // bounds.
  f.t.advance(90ms);
  auto mid = *f.w->find("#panel");
  EXPECT_GT(mid.opacity, 0.9f);  // ease-out: most of the way at half time
  EXPECT_LT(mid.opacity, 1.f);
  // 190 ms in all, past the end of the animation.
  f.t.advance(100ms);
  auto end = *f.w->find("#panel");
  EXPECT_EQ(end.opacity, 1.f);
  EXPECT_EQ(end.bounds.top(), 0.f);
}

// Host for the small sheet parts.
struct Parts {
  // `which` chooses what render draws: 0 the two headings, 1 the empty state, anything else the
  // framed field. The field is created in each case but shown only in the last.
  Parts(gui::Cx<Parts>& cx, int which) : which(which) {
    field = cx.create<text_field::TextField>("name", 64, ui_tokens::Palette::dark(), 13.f);
  }
  gui::Element render(gui::Window&, gui::Cx<Parts>&) {
    auto p = ui_tokens::Palette::dark();
    gui::Block root;
    root.id("root").size_full().column().items_start();
    using primitives::section_heading::SectionHeading;
    if (which == 0) {
      root.child(gui::block()
                     .row()
                     .items_start()
                     .child(SectionHeading{"flush", "Title", std::nullopt, 2, true, p}.render())
                     .child(SectionHeading{"spaced", "Title", "Caption", 3, false, p}.render()));
    } else if (which == 1) {
      root.items(gui::Align::Stretch)
          .child(gui::block().width(500).child(primitives::empty_state::EmptyState{
              "empty", icon::Icon::Search, std::nullopt,
              "Nothing here yet: tasks that agents hand each other show up in this list once there are any.",
              std::nullopt, p}
                                                   .render()));
    } else {
      root.child(gui::block().width(300).column().child(primitives::text_field_frame(p, p.border, gui::view(field))));
    }
    return root;
  }
  int which;
  gui::Handle<text_field::TextField> field;
};

TEST(SheetParts, HeadingEmptyStateAndFieldFrame) {
  TestApp t;
  icon::Assets::install(t.app());
  auto heading = t.app().create<Parts>(0);
  auto wh = t.open_window({400, 200}, [heading](gui::Window&, gui::App&) { return gui::AnyView(heading); });
  auto flush = *wh.find("#flush"), spaced = *wh.find("#spaced");
  // Both headings start at the top of the same row, so the difference is the space the second one
  // keeps above itself.
  EXPECT_EQ(spaced.bounds.top() - flush.bounds.top(), 24);
  EXPECT_EQ(spaced.role, gui::Role::Heading);
  EXPECT_EQ(spaced.access.level, 3);
  // The caption is drawn with the heading but must not be announced as a heading of its own.
  EXPECT_FALSE(wh.find(gui::Role::Heading, "Caption"));

  auto empty = t.app().create<Parts>(1);
  auto we = t.open_window({600, 300}, [empty](gui::Window&, gui::App&) { return gui::AnyView(empty); });
  auto kids = gui::testing::children_of(we.window(), "#empty");
  ASSERT_EQ(kids.size(), 2u);  // the icon and the message, nothing else
  EXPECT_EQ(kids[0].bounds.size.width, 20);
  EXPECT_LE(kids[1].bounds.size.width, 320);
  EXPECT_GT(kids[1].bounds.size.height, 30);  // the long message wraps
  // Half of the 500-pixel box, not of the 600-pixel window, whose middle would be 300.
  EXPECT_NEAR(kids[1].bounds.center().x, 250, 0.5);
  auto box = *we.find("#empty");
  EXPECT_EQ(box.role, gui::Role::Group);
  EXPECT_EQ(box.bounds.size.width, 500);
  EXPECT_NEAR(kids[0].bounds.center().x, box.bounds.center().x, 0.5);

  auto frame = t.app().create<Parts>(2);
  auto wf = t.open_window({400, 100}, [frame](gui::Window&, gui::App&) { return gui::AnyView(frame); });
  auto field = *wf.find("#text-field");
  // 32 high whatever the field asks; the field takes the width between the paddings.
  auto frame_box = gui::testing::children_of(wf.window(), "#root");
  ASSERT_FALSE(frame_box.empty());
  // 300 less a one-pixel border and 8 pixels of padding on each side: 282.
  EXPECT_EQ(field.bounds.size.width, 300 - 2 - 16);
  // The frame begins at the window's top, so the middle of its 32 pixels is 16.
  EXPECT_NEAR(field.bounds.center().y, 16, 0.5);
}

}  // namespace
}  // namespace ui_kit

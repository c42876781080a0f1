// A synthetic frame of 500 boxes with text at 1440x900: layout plus paint
// recording, software rasterisation, and shaping from the line cache.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/gui/rasterizer.h"
#include "platform/gui/testing/testing.h"

namespace {

// Renders a wrapping row of 500 small labelled boxes and times two halves of a frame separately.
// The first benchmark rebuilds and records the scene on every pass, then runs one more frame to
// read the line cache. The second records nothing anew: it draws the scene left by opening the
// window again and again.
struct Boxes {
  explicit Boxes(gui::Cx<Boxes>&) {}
  gui::Element render(gui::Window&, gui::Cx<Boxes>&) {
    gui::Block root;
    root.id("root")
        .size_full()
        .row()
        .flex_wrap()
        .gap(6)
        .padding(12)
        .background(gui::rgb(0x141418))
        .text_color(gui::rgb(0xfafafa));
    root.text_size(12);
    for (int i = 0; i < 500; ++i) {
      root.child(gui::block()
                     .id("box-" + std::to_string(i))
                     .width(64)
                     .height(28)
                     .px(6)
                     .items_center()
                     .radius(6)
                     .background(gui::rgb(0x1a1a1f))
                     .border(1, gui::white(0.08f))
                     .hover([](gui::PaintRefinement& r) { r.background = gui::Background::solid(gui::rgb(0x26262d)); })
                     .child("Box " + std::to_string(i)));
    }
    return root;
  }
};

// Members are initialised in this order: the app must exist before the view, and the view before
// the window that shows it. The window's callback holds this object's address, so a Frame must
// stay where it was built.
struct Frame {
  gui::testing::TestApp t;
  gui::Handle<Boxes> view = t.app().create<Boxes>();
  gui::testing::TestWindow w =
      t.open_window({1440, 900}, [this](gui::Window&, gui::App&) { return gui::AnyView(view); });
};

void BM_LayoutAndPaint(benchmark::State& state) {
  Frame f;
  auto& ts = f.t.app().text_system();
  for (auto _ : state) {
    f.w.window().refresh();
    f.t.app().tick();
  }
  state.counters["primitives"] = static_cast<double>(f.w.window().scene().size());
  // Steady frames shape nothing: every line comes from the cache.
  auto before = ts.cache_stats();
  // One extra frame between two readings of running totals, so the differences belong to that
  // frame alone, however many passes the loop made.
  f.w.window().refresh();
  f.t.app().tick();
  auto after = ts.cache_stats();
  state.counters["line_misses_steady_frame"] = static_cast<double>(after.misses - before.misses);
  state.counters["line_hits_steady_frame"] = static_cast<double>(after.hits - before.hits);
}
BENCHMARK(BM_LayoutAndPaint)->Unit(benchmark::kMillisecond);

void BM_SoftwareRasterisation(benchmark::State& state) {
  Frame f;
  gui::SoftwareTarget target(1440, 900);
  target.draw(f.w.window().scene(), f.t.app().text_system());  // uploads the atlas once
  for (auto _ : state) target.draw(f.w.window().scene(), f.t.app().text_system());
  // The triangle count adds up over all draws, including the one before the loop, hence the extra
  // 1: 100 passes mean dividing by 101.
  state.counters["triangles_per_frame"] =
      static_cast<double>(target.rasterizer().stats().triangles) / static_cast<double>(state.iterations() + 1);
}
BENCHMARK(BM_SoftwareRasterisation)->Unit(benchmark::kMillisecond);

}  // namespace

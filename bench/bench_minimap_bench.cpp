// The minimap on a canvas of 500 nodes (100 terminals of 80 × 24, 200
// notes, 200 shapes) at 1440 × 900, fitted so that every node is in view.
// BM_MinimapPicture: the preparation alone (the fit, the 500 blocks and
// the label), target well under 1 ms. BM_MinimapInFrame: one canvas frame
// (render pass and paint recording) with the minimap shown and one with it
// hidden, in the same run; the counters give both medians, the minimap's
// share of a frame (shown − hidden) and the ratio shown / hidden.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include <fmt/format.h>

#include "app_core/canvas/minimap_picture.h"
#include "canvas_nodes.h"
#include "korvale-desktop/canvas/surface/surface.h"
#include "korvale-desktop/canvas/surface/minimap/minimap.h"
#include "korvale-desktop/testing/canvas_port.h"
#include "korvale-desktop/testing/fake_ports.h"
#include "platform/gui/testing/testing.h"
#include "ui_kit/icon.h"

namespace {

namespace mm = app_core::canvas::minimap;
using korvale_desktop::canvas::surface::CanvasSurface;
using korvale_desktop::testing::ModelPort;

using bench_canvas::five_hundred_nodes;
using bench_canvas::median;

void BM_MinimapPicture(benchmark::State& state) {
  const auto doc = five_hundred_nodes();
  std::vector<mm::Item> items;
  for (const auto& n : doc.nodes) {
    items.push_back({.id = n.id, .kind = n.kind, .rect = {n.x, n.y, n.width, n.height}, .selected = n.id.value == 7});
  }
  const app_core::Rect visible{0, 0, 13000, 9600};
  for (auto _ : state) {
    const auto t = mm::MiniTransform::fit(mm::bounds(items), visible, mm::kWidth, mm::kHeight);
    auto picture = mm::picture(items, t, visible);
    auto label = mm::label(picture.counts);
    benchmark::DoNotOptimize(picture);
    benchmark::DoNotOptimize(label);
  }
}
BENCHMARK(BM_MinimapPicture)->Unit(benchmark::kMicrosecond);

void BM_MinimapInFrame(benchmark::State& state) {
  gui::testing::TestApp t;
  ui_kit::icon::Assets::install(t.app());
  auto port = std::make_shared<ModelPort>(five_hundred_nodes());
  for (uint64_t i = 1; i <= 100; ++i) port->screen(i).advance(fmt::format("$ echo terminal {}\r\nterminal {}\r\n$ ", i, i));
  auto surface = t.app().create<CanvasSurface>(korvale_desktop::testing::with_fakes(port));
  auto w = t.open_window({1440, 900}, [&](gui::Window&, gui::App&) { return gui::AnyView(surface); });
  t.run_until_parked();
  port->controller().action(port->doc(), app_core::canvas::controller::action::FitAll{});
  auto set_mode = [&](mm::MinimapMode mode) {
    t.app().update(surface, [&](CanvasSurface& s, auto&) { (void)s.minimap().setting.set(mode); });
  };
  auto frame = [&] {
    const auto t0 = std::chrono::steady_clock::now();
    w.window().refresh();
    t.app().tick();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  };
  std::vector<double> shown, hidden;
  for (auto _ : state) {
    set_mode(mm::MinimapMode::On);
    shown.push_back(frame());
    set_mode(mm::MinimapMode::Off);
    hidden.push_back(frame());
  }
  const double with = median(shown), without = median(hidden);
  state.counters["frame_with_minimap_ms"] = with;
  state.counters["frame_without_minimap_ms"] = without;
  state.counters["minimap_ms"] = with - without;
  state.counters["ratio"] = without > 0 ? with / without : 0;
}
BENCHMARK(BM_MinimapInFrame)->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace

// The command palette on a 500-node canvas (100 terminals, 200 notes, 200
// rectangles, every node titled, so one "Go to:" entry each): building the
// whole entry list, scoring and ranking it for one typed character, as
// every draw of the open palette does; and the canvas frame (render pass
// and paint recording) of the same canvas in the same run, so the palette's
// share of a frame is its ratio to it. Target: under 2 ms for the palette.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include <fmt/format.h>

#include "canvas_nodes.h"
#include "korvale-desktop/canvas/surface/actions/actions.h"
#include "korvale-desktop/canvas/surface/palette/command_palette.h"
#include "korvale-desktop/canvas/surface/surface.h"
#include "korvale-desktop/testing/canvas_port.h"
#include "korvale-desktop/testing/fake_ports.h"
#include "platform/gui/testing/testing.h"
#include "ui_kit/icon.h"
#include "ui_kit/text_field.h"

namespace {

using korvale_desktop::canvas::surface::CanvasSurface;
using korvale_desktop::testing::ModelPort;

using bench_canvas::five_hundred_nodes;
using bench_canvas::median;

void BM_PaletteRankAndFrame(benchmark::State& state) {
  gui::testing::TestApp t;
  ui_kit::icon::Assets::install(t.app());
  korvale_desktop::canvas::surface::bind_keys(t.app());
  ui_kit::text_field::bind_keys(t.app());
  auto port = std::make_shared<ModelPort>(five_hundred_nodes());
  for (uint64_t i = 1; i <= 100; ++i) port->screen(i).advance(fmt::format("$ echo {}\r\n{}\r\n$ ", i, i));
  auto surface = t.app().create<CanvasSurface>(korvale_desktop::testing::with_fakes(port));
  auto w = t.open_window({1440, 900}, [&](gui::Window&, gui::App&) { return gui::AnyView(surface); });
  t.run_until_parked();
  w.click({700, 500});
  w.key("ctrl-k");
  w.type("n");
  size_t matches = 0;
  std::vector<double> palette_ms, frame_ms;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    t.app().update(surface, [&](CanvasSurface& s, auto& cx) { matches = s.palette().ranked(cx.app()).size(); });
    const auto t1 = std::chrono::steady_clock::now();
    w.window().refresh();
    t.app().tick();
    const auto t2 = std::chrono::steady_clock::now();
    palette_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    frame_ms.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  state.counters["matches"] = static_cast<double>(matches);
  state.counters["palette_median_ms"] = median(palette_ms);
  state.counters["frame_median_ms"] = median(frame_ms);
  const double frame = median(frame_ms);
  state.counters["palette_to_frame"] = frame > 0 ? median(palette_ms) / frame : 0;
}
BENCHMARK(BM_PaletteRankAndFrame)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace

// One canvas frame with 50 terminal nodes while one of them receives 10 MB/s
// of coloured output (a sixtieth of a second's worth before each frame): the
// render pass and paint recording, then software rasterisation at
// 1440x900. Median and 99th percentile per frame are reported as counters.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app_core/canvas/canvas_controller.h"
#include "korvale-desktop/canvas/surface/surface.h"
#include "korvale-desktop/testing/canvas_port.h"
#include "korvale-desktop/testing/fake_ports.h"
#include "platform/gui/rasterizer.h"
#include "platform/gui/testing/testing.h"
#include "ui_kit/icon.h"

namespace {

using korvale_desktop::canvas::surface::CanvasSurface;
using korvale_desktop::testing::ModelPort;

// Builds a ten by five grid of terminals, opens it in a window over fake ports and times each
// frame in two parts, recording and rasterising. Each pass writes fresh output to terminal 1,
// refreshes the window, ticks the app so that the scene is rebuilt, then draws that scene into a
// software target. Node ids run from 1 to 50 because the screens are later looked up by those
// numbers. The argument chooses between the starting camera and one fitted to all nodes.
model::WorkspaceDocument fifty_terminals() {
  auto doc = model::WorkspaceDocument::make({"w1", "Bench", "/tmp"});
  for (uint64_t i = 0; i < 50; ++i) {
    model::StoredNode n;
    n.id = model::NodeId{i + 1};
    n.kind = model::NodeKind::Terminal;
    n.title = fmt::format("Terminal {}", i + 1);
    n.x = static_cast<float>(i % 10) * 504;
    n.y = static_cast<float>(i / 10) * 480;
    n.width = 480;
    n.height = 432;
    n.z_index = static_cast<int64_t>(i);
    doc.nodes.push_back(std::move(n));
  }
  return doc;
}

// About 10 MB/s at 60 frames a second.
std::string output_chunk(uint64_t& line) {
  std::string out;
  // The integer division gives 166,666 bytes. Whole lines are appended, so a chunk ends slightly
  // above that and never cuts an escape sequence in half.
  while (out.size() < 10'000'000 / 60) {
    out += fmt::format("\x1b[32mINFO\x1b[0m step {:>7}: compiling \x1b[1msrc/module_{}.cpp\x1b[0m \x1b[2m... ok\x1b[0m\r\n",
                       line, line % 997);
    ++line;
  }
  return out;
}

void BM_CanvasFrame(benchmark::State& state) {
  gui::testing::TestApp t;
  ui_kit::icon::Assets::install(t.app());
  auto port = std::make_shared<ModelPort>(fifty_terminals());
  for (uint64_t i = 1; i <= 50; ++i) port->screen(i).advance(fmt::format("$ echo terminal {}\r\nterminal {}\r\n$ ", i, i));
  auto surface = t.app().create<CanvasSurface>(korvale_desktop::testing::with_fakes(port));
  auto w = t.open_window({1440, 900}, [&](gui::Window&, gui::App&) { return gui::AnyView(surface); });
  t.run_until_parked();  // the first frames record the canvas area
  // Argument 0 keeps the starting camera. Argument 1 fits the whole grid, 5016 by 2352 canvas
  // units, and settles that frame before timing begins.
  if (state.range(0) == 1) {
    port->controller().action(port->doc(), app_core::canvas::controller::action::FitAll{});
    w.window().refresh();
    t.run_until_parked();
  }
  state.counters["zoom"] = port->controller().camera.zoom;
  gui::SoftwareTarget target(1440, 900);
  uint64_t line = 0;
  std::vector<double> record_ms, raster_ms;
  for (auto _ : state) {
    // Fed before the first clock reading, so making and parsing the output stays out of the
    // measured time.
    port->screen(1).advance(output_chunk(line));
    const auto t0 = std::chrono::steady_clock::now();
    w.window().refresh();
    t.app().tick();
    const auto t1 = std::chrono::steady_clock::now();
    target.draw(w.window().scene(), t.app().text_system());
    const auto t2 = std::chrono::steady_clock::now();
    record_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    raster_ms.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    state.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());
  }
  // Takes its samples by value, so sorting leaves the caller's frame order alone. With 300
  // samples, 0.5 picks index 150 and 0.99 picks index 297; the minimum keeps a quantile of 1 in
  // range. The list must not be empty.
  auto pick = [](std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
  };
  std::vector<double> total(record_ms.size());
  // Summed frame by frame while both lists are still in order, since percentiles of the two parts
  // do not add up to the percentile of the whole.
  for (size_t i = 0; i < total.size(); ++i) total[i] = record_ms[i] + raster_ms[i];
  state.counters["frame_median_ms"] = pick(total, 0.5);
  state.counters["frame_p99_ms"] = pick(total, 0.99);
  state.counters["record_median_ms"] = pick(record_ms, 0.5);
  state.counters["raster_median_ms"] = pick(raster_ms, 0.5);
  state.counters["raster_p99_ms"] = pick(raster_ms, 0.99);
  state.counters["primitives"] = static_cast<double>(w.window().scene().size());
}
BENCHMARK(BM_CanvasFrame)->Arg(0)->Arg(1)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);

}  // namespace

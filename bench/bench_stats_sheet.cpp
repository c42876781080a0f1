// The statistics sheet over the seeded year's report (all projects, a
// year): one frame's element build and layout with the Summary tab (Arg 0)
// and with the Trend tab (Arg 1) open, in a 1440x900 window, no painting.
// The reference in the same run: one frame of an empty canvas in the same
// window. Medians are reported as counters, the sheet's also as a ratio to
// the empty canvas frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "korvale-desktop/canvas/surface/surface.h"
#include "korvale-desktop/statistics/sheet/sheet.h"
#include "korvale-desktop/testing/canvas_port.h"
#include "korvale-desktop/testing/fake_ports.h"
#include "platform/gui/testing/testing.h"
#include "ui_kit/icon.h"
#include "usage_year.h"

namespace {

namespace year = bench_usage::year;
using korvale_desktop::statistics::sheet::StatsSheet;
using korvale_desktop::statistics::sheet::Tab;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Refreshes and lays out the window `frames` times; the time of each.
std::vector<double> frames(gui::testing::TestApp& t, gui::testing::TestWindow& w, int count) {
  std::vector<double> ms;
  ms.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    w.window().refresh();
    t.app().tick();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  return ms;
}

double empty_canvas_median() {
  gui::testing::TestApp t;
  ui_kit::icon::Assets::install(t.app());
  auto port = std::make_shared<korvale_desktop::testing::ModelPort>(
      model::WorkspaceDocument::make({"w1", "Bench", "/tmp"}));
  auto surface =
      t.app().create<korvale_desktop::canvas::surface::CanvasSurface>(korvale_desktop::testing::with_fakes(port));
  auto w = t.open_window({1440, 900}, [&](gui::Window&, gui::App&) { return gui::AnyView(surface); });
  t.run_until_parked();
  return median(frames(t, w, 200));
}

void BM_StatsSheetFrame(benchmark::State& state) {
  year::Store& s = year::store();
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  auto report = s.db->report(std::nullopt, year::kNow - year::kDays * year::kDay, year::kNow);
  if (!report) {
    state.SkipWithError(report.error().text().c_str());
    return;
  }
  const double canvas_ms = empty_canvas_median();

  gui::testing::TestApp t;
  ui_kit::icon::Assets::install(t.app());
  auto sheet = t.app().create<StatsSheet>(ui_tokens::Palette::dark());
  sheet.update(t.app(), [&](StatsSheet& s, auto& cx) {
    s.statistics_on = [] { return true; };
    s.loaded = korvale_desktop::statistics::sheet::loaded::Ready{
        std::make_shared<const usage_db::report::Report>(std::move(*report))};
    s.all_projects = true;
    s.tab = state.range(0) == 0 ? Tab::Summary : Tab::Trend;
    s.motion.open();
    cx.notify();
  });
  auto w = t.open_window({1440, 900}, [&](gui::Window&, gui::App&) { return gui::AnyView(sheet); });
  t.run_until_parked();

  std::vector<double> ms;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    w.window().refresh();
    t.app().tick();
    const auto t1 = std::chrono::steady_clock::now();
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  const double sheet_ms = median(ms);
  state.counters["frame_median_ms"] = sheet_ms;
  state.counters["empty_canvas_median_ms"] = canvas_ms;
  state.counters["ratio_to_empty_canvas"] = canvas_ms > 0 ? sheet_ms / canvas_ms : 0;
}

}  // namespace

// Arg 0: the Summary tab; Arg 1: the Trend tab. The target is under 8 ms.
BENCHMARK(BM_StatsSheetFrame)
    ->Name("StatsSheet/Frame")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);

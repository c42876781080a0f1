// One heartbeat period of the main window: the workbench's own heartbeat
// and the open canvas's, with 20 canvases in the sidebar and 50 terminal
// nodes on the open canvas whose screens the hub holds (a headless window,
// a hub whose service never answers, so nothing but the UI thread's work
// is measured). Target: under 1 ms median. The counters give the period's
// median, one canvas frame's median (render pass and paint recording) in
// the same run, and the ratio period / frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include <fmt/format.h>

#include "canvas_nodes.h"
#include "korvale-desktop/machines/terminal_hub/testing/hub_stage.h"
#include "korvale-desktop/machines/terminal_hub/worker.h"
#include "korvale-desktop/workbench/workbench.h"
#include "platform/gui/testing/testing.h"
#include "test_support/test_support.h"
#include "ui_kit/icon.h"

using korvale_desktop::machines::terminal_hub::testing::stage_of;

namespace {

using korvale_desktop::workbench::Workbench;
using korvale_desktop::workbench::WorkbenchArgs;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

void BM_HeartbeatPeriod(benchmark::State& state) {
  test_support::TempDir dir;
  gui::testing::TestApp t;
  ui_kit::icon::Assets::install(t.app());
  auto started = store::DocumentWriter::start(std::chrono::milliseconds(300));
  auto writer = std::make_shared<store::DocumentWriter>(std::move(started.writer));
  WorkbenchArgs args;
  args.root = store::StateRoot{dir.path(), store::RootOrigin::CommandLine};
  args.writer = writer;
  args.hub.daemon_path = dir / "no-such-korvaled";
  gui::Handle<Workbench> wb;
  auto w = t.open_window({1440, 900}, [&](gui::Window& window, gui::App& app) {
    wb = app.create<Workbench>(window, std::move(args));
    return gui::AnyView(wb);
  });
  t.run_until_parked();

  // 20 canvases in the sidebar; the first stays open with 50 terminals.
  std::string workspace, first;
  t.app().update(wb, [&](Workbench& bench, gui::Cx<Workbench>& cx) {
    workspace = bench.registry().virtual_workspaces.front().id;
    first = bench.active()->canvas;
    for (int i = 1; i < 20; ++i) bench.add_canvas(workspace, cx);
    bench.open_canvas(workspace, first, cx);
  });
  t.run_until_parked();
  auto view = wb.read(t.app()).canvas_view();
  std::vector<app_core::AppCommand> adds;
  for (int i = 0; i < 50; ++i) {
    adds.emplace_back(app_core::command::AddNode{
        fmt::format("Terminal {}", i + 1),
        {static_cast<float>(i % 10) * 700, static_cast<float>(i / 10) * 520, 672, 480},
        model::NodeKind::Terminal});
  }
  (void)view->apply(std::move(adds));
  auto& hub = wb.read(t.app()).canvas_view()->home_news();
  for (const auto& node : view->document().nodes) {
    auto screen = korvale_desktop::machines::terminal_hub::make_view(host_wire::terminal::status::Running{}, node.id.value, 80, 24);
    screen->lock()->model.advance(fmt::format("$ echo {}\r\n{}\r\n$ ", node.title, node.title));
    stage_of(hub).views().with([&](auto& views) { views.insert_or_assign(view->peer_id(node.id), screen); });
  }
  t.run_until_parked();

  auto now = Clock::now();
  std::vector<double> periods, frames;
  for (auto _ : state) {
    now += korvale_desktop::canvas::kHeartbeat;
    const auto t0 = Clock::now();
    t.app().update(wb, [&](Workbench& bench, gui::Cx<Workbench>& cx) {
      bench.upkeep().heartbeat(cx);
      bench.canvas_view()->periodic().heartbeat(now);
    });
    periods.push_back(ms_since(t0));
    const auto f0 = Clock::now();
    w.window().refresh();
    t.app().tick();
    frames.push_back(ms_since(f0));
  }
  const double period = bench_canvas::median(periods), frame = bench_canvas::median(frames);
  state.counters["period_ms"] = period;
  state.counters["frame_ms"] = frame;
  state.counters["ratio"] = frame > 0 ? period / frame : 0;
}
BENCHMARK(BM_HeartbeatPeriod)->Iterations(400)->Unit(benchmark::kMillisecond);

}  // namespace

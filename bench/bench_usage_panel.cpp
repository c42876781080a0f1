// What the open usage panel costs each render: its element build (the
// token sections over eight days of samples at 1,000 a day, the running
// agents and the caps, the chip) and layout, as the canvas surface does it
// for a canvas whose live usage is ready; and, in the same run, the frame
// of an empty canvas without the overlay, to give the panel's cost as a
// ratio. Median and 99th percentile of 500 frames each.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include <fmt/format.h>

#include "korvale-desktop/canvas/agents/hub_terminals.h"
#include "korvale-desktop/canvas/canvas_view.h"
#include "korvale-desktop/canvas/ports/view_port.h"
#include "korvale-desktop/canvas/view_deps.h"
#include "korvale-desktop/machines/terminal_hub/job.h"
#include "korvale-desktop/canvas/surface/surface.h"
#include "korvale-desktop/canvas/running_agents/usage_panel_port.h"
#include "korvale-desktop/testing/canvas_entry.h"
#include "platform/gui/testing/testing.h"
#include "platform/sys/time.h"
#include "test_support/test_support.h"
#include "ui_kit/icon.h"

namespace {

using namespace korvale_desktop;
using canvas::surface::CanvasSurface;

constexpr int kDays = 8;
constexpr int kPerDay = 1'000;
constexpr int kFrames = 500;

// Eight days of samples: a handful of models, accounts and projects, and
// the rate limits of two programs.
void fill(korvale_desktop::statistics::worker::Usage& record, int64_t now) {
  std::lock_guard lock(record.mutex);
  for (int i = 0; i < kDays * kPerDay; ++i) {
    ::usage::UsageSample s;
    s.agent = i % 3 ? ::usage::Agent::ClaudeCode : ::usage::Agent::Codex;
    s.session = fmt::format("session-{}", i % 40);
    s.model = fmt::format("model-{}[1m]", i % 7);
    s.account = i % 5 ? std::nullopt : std::optional<std::string>(fmt::format("account-{}", i % 3));
    s.project = fmt::format("/home/me/project-{}/", i % 9);
    s.at_ms = now - static_cast<int64_t>(i) * (86'400'000 / kPerDay);
    s.tokens = {.input = 1'000, .output = 300, .cache_read = 20'000, .cache_write = 500};
    record.meter.samples.push_back(std::move(s));
  }
  for (uint64_t minutes : {300u, 10'080u}) {
    record.meter.record(::usage::RateLimit{.agent = ::usage::Agent::Codex, .window_minutes = minutes,
                                           .used_percent = 42, .resets_at_ms = now + 3'600'000, .at_ms = now});
  }
  record.started = true;
  record.scanned = true;
}

struct Canvas {
  explicit Canvas(korvale_desktop::statistics::worker::Usage* record) {
    const auto entry = korvale_desktop::testing::main_canvas_entry();
    auto made = machines::terminal_hub::TerminalHub::inner("/nonexistent-state", "desk-bench", {});
    hub.emplace(std::move(made.first));
    receiver.emplace(std::move(made.second));
    view = canvas::CanvasView::create(
        canvas::OpenedDocument{canvas::fresh_document(entry, "Home"), temp / "S.json", false}, entry,
        canvas::ViewDeps{.hub = *hub});
    ui_kit::icon::Assets::install(t.app());
    auto port = std::make_shared<canvas::ViewPort>(view,
                                                   std::make_shared<const ui_tokens::Palette>(ui_tokens::Palette::dark()));
    document = port;
    auto ports = canvas::surface_ports(port, std::make_shared<canvas::HubTerminals>(view->shared_agents()));
    if (record) {
      auto usage = std::make_shared<canvas::running_agents::UsagePanelPort>(
          view, port, canvas::running_agents::UsageDeps{.caps = std::make_shared<crew::caps::Caps>(temp.path()), .usage = record});
      usage->state.open = true;
      ports.usage = usage;
    }
    surface = t.app().create<CanvasSurface>(std::move(ports));
    w.emplace(t.open_window({1440, 900}, [this](gui::Window&, gui::App&) { return gui::AnyView(surface); }));
    t.run_until_parked();
  }
  // One frame's element build and layout, in milliseconds.
  double frame() {
    const auto start = std::chrono::steady_clock::now();
    w->window().refresh();
    t.app().tick();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }

  test_support::TempDir temp;
  std::optional<machines::terminal_hub::TerminalHub> hub;
  std::optional<machines::terminal_hub::JobReceiver> receiver;
  std::shared_ptr<canvas::CanvasView> view;
  std::shared_ptr<canvas::ViewPort> document;
  gui::testing::TestApp t;
  gui::Handle<CanvasSurface> surface;
  std::optional<gui::testing::TestWindow> w;
};

double pick(std::vector<double> v, double q) {
  std::ranges::sort(v);
  return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
}

void BM_UsagePanelOpen(benchmark::State& state) {
  korvale_desktop::statistics::worker::Usage record;
  fill(record, static_cast<int64_t>(sys::now_ms()));
  Canvas with_panel(&record);
  Canvas empty(nullptr);
  for (auto _ : state) {
    std::vector<double> panel_ms, empty_ms;
    for (int i = 0; i < kFrames; ++i) {
      panel_ms.push_back(with_panel.frame());
      empty_ms.push_back(empty.frame());
    }
    const double panel = pick(panel_ms, 0.5);
    const double bare = pick(empty_ms, 0.5);
    state.counters["panel_frame_median_ms"] = panel;
    state.counters["panel_frame_p99_ms"] = pick(panel_ms, 0.99);
    state.counters["empty_frame_median_ms"] = bare;
    // The overlay's own share: the open panel's frame less the empty one.
    state.counters["panel_median_ms"] = panel - bare;
    state.counters["ratio_to_empty_frame"] = bare > 0 ? panel / bare : 0;
  }
  state.counters["samples"] = kDays * kPerDay;
}
BENCHMARK(BM_UsagePanelOpen)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

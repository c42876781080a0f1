// The wake function, by which background threads reach the window: one
// message per burst of calls, posted to the UI thread and run at most once
// per 16 ms; and what is connected to it at the window's start.
#include "korvale-desktop/cloud/companion/tick.h"
#include "korvale-desktop/workbench/workbench.h"

namespace korvale_desktop::workbench {

using namespace std::chrono_literals;

namespace {

constexpr auto kWakeSpacing = 16ms;

}  // namespace

void Workbench::connect_wake(gui::Cx<Workbench>& cx) {
  auto* foreground = &cx.app().foreground();
  std::weak_ptr<WakeSignal> weak_signal = wake_;
  auto run = std::make_shared<std::function<void()>>();
  *run = [weak = self_, app = app_, foreground, weak_signal, run_weak = std::weak_ptr(run)] {
    auto signal = weak_signal.lock();
    if (!signal) return;
    weak.update(*app, [&](Workbench& wb, gui::Cx<Workbench>& cx) {
      const auto now = app->clock().now();
      if (wb.wake_runs_ > 0 && now < wb.last_wake_ + kWakeSpacing) {
        if (auto again = run_weak.lock())
          foreground->post_after(wb.last_wake_ + kWakeSpacing - now, [again] { (*again)(); });
        return;
      }
      signal->clear();
      wb.last_wake_ = now;
      ++wb.wake_runs_;
      for (gui::Window* w : app->windows()) {
        if (w->root().id() == cx.entity_id()) wb.wake_body(*w, cx);
      }
    });
  };
  wake_->connect([foreground, run] { foreground->post([run] { (*run)(); }); });
  merge_test_port_->connect([foreground](std::function<void()> job) { foreground->post(std::move(job)); });
  {
    std::lock_guard lock(write_failures_->mu);
    write_failures_->wake = wake();
  }
  // A paired device's frame wakes the window, whose canvas takes it in at
  // once rather than at its next heartbeat.
  if (stores_.companion) cloud::companion::wake_with(*stores_.companion, wake());
}

}  // namespace korvale_desktop::workbench

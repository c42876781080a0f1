// The wake function, by which background threads reach the window: one
// message per burst of calls, posted to the UI thread and run at most once
// per 16 ms; what is connected to it at the window's start (the hubs, the
// document writer, paired devices, the usage scan); and what a wake does.
#include "korvale-desktop/cloud/companion/tick.h"
#include "korvale-desktop/workbench/notices.h"
#include "korvale-desktop/workbench/workbench.h"
#include "term/web_address.h"

namespace korvale_desktop::workbench {

using namespace std::chrono_literals;

namespace {

constexpr auto kWakeSpacing = 16ms;
constexpr size_t kMaxAddress = 8192;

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
  // A usage scan that read new calls wakes it too: the usage chip and
  // panel show them now, not at the next redraw.
  if (stores_.live_usage) stores_.live_usage->set_wake(wake());
}

void Workbench::wake_body(gui::Window&, gui::Cx<Workbench>& cx) {
  sections_.askpass->poll(cx.app());
  sections_.askpass->offer_when_connected(hub_);
  // What the document writer reported; the open canvas shows its own
  // file's failures.
  std::vector<store::WriteReport> reports;
  {
    std::lock_guard lock(write_failures_->mu);
    reports.swap(write_failures_->unseen);
  }
  opener_.writes_reported(reports);
  // Launches that waited for an account's key try again now it is read.
  if (launch_.take_key_read()) {
    opener_.sync_shown_terminals();
    opener_.resumed().sync_terminals();
  }
  // Terminal output, reconnects and agents' requests for the open canvas.
  opener_.refresh_shown(cx.app());
  // The terminals that ended with a service the hub has replaced: the
  // documents not on show start theirs again too, layers and other
  // canvases alike, as the restart question promised.
  if (hub_.state().connected()) opener_.resume_lost(hub_.take_lost_with_service(), cx.app());
  opener_.resumed().pass();
  // Web addresses agents asked to open: only http and https, once each.
  for (const std::string& address : hub_.take_open_urls()) {
    if (address.size() > kMaxAddress || !term::links::openable_address(address)) continue;
    cx.app().open_url(address);
    show_notice("Opened " + address_host(address) + " in your browser");
    cx.notify();
  }
  // Agents that started or ended: the status bar counts them.
  if (census_.counter().entries().size() != shown_running_) cx.notify();
  if (sections_.dialogs->set_restart_offer(hub_.restart_offer())) cx.notify();
}

}  // namespace korvale_desktop::workbench

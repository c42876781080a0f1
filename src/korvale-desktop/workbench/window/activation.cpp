/*
 * Answers later copies of the program that hand over to this one. A connection thread queues an
 * activation and rings the doorbell, which posts a job to the UI thread; that job empties the
 * queue, raises the window, shows any version notice and acknowledges. Everything it needs is in
 * one `Shared` block that the task owns and the callbacks reach weakly, so a late ring or job
 * finds nothing to do once the task is gone.
 */
#include "korvale-desktop/workbench/window/activation.h"

#include "diag/logging.h"

namespace korvale_desktop::workbench::window {

bool plausible_version(std::string_view version) {
  // Counted in bytes: 40 pass, 41 do not.
  if (version.empty() || version.size() > 40) return false;
  for (char c : version) {
    // Explicit ASCII ranges, so the locale has no say; "1 2" fails at its space.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '+' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::optional<std::string> version_notice(std::string_view version, std::string_view running) {
  // Checked before the comparison, so text from the other copy is quoted only when it is
  // plausible.
  if (!plausible_version(version)) {
    return "Another version of Korvale was opened while " + std::string(running) +
           " is running. Quit Korvale and open it again to use it.";
  }
  if (version == running) return std::nullopt;
  return "Korvale " + std::string(version) + " was opened while " + std::string(running) +
         " is running. Quit Korvale and open it again to use " + std::string(version) + ".";
}

struct ActivationTask::Shared {
  gui::App* app = nullptr;
  // The window is held by a bare pointer; this tells whether it may still be used.
  std::weak_ptr<const int> window_alive;
  gui::Window* window = nullptr;
  gui::WeakHandle<workbench::Workbench> workbench;
  std::unique_ptr<desk::single_instance::Instance> instance;
  desk::single_instance::Activations activations;
  std::string running;
};

namespace {

// Every activation queued so far, in arrival order, on the UI thread.
void handle_queued(ActivationTask::Shared& s) {
  // Ends at once when the queue is empty or there are no activations to receive.
  while (auto next = s.activations ? s.activations->try_recv() : std::nullopt) {
    diag::info("single_instance", "Korvale was opened again: to the front",
               {{"version", next->version}, {"args", next->args.size()}});
    // A window or workbench that is gone drops the ack: no reply, and the
    // later copy tries again.
    if (s.window_alive.expired()) continue;
    auto wb = s.workbench.upgrade();
    if (!wb) continue;
    auto notice = version_notice(next->version, s.running);
    s.window->activate();
    s.app->update(*wb, [&](workbench::Workbench& w, gui::Cx<workbench::Workbench>& cx) {
      if (notice) w.show_notice(*notice);
      cx.notify();
    });
    // Last, so the later copy hears success only once the window is raised and the notice set.
    next->ack.send(true);
  }
}

}  // namespace

ActivationTask::ActivationTask(gui::App& app, gui::Window& main_window, gui::Handle<workbench::Workbench> workbench,
                               std::unique_ptr<desk::single_instance::Instance> instance, std::string running_version)
    : shared_(std::make_shared<Shared>()) {
  shared_->app = &app;
  shared_->window_alive = main_window.liveness();
  shared_->window = &main_window;
  shared_->workbench = workbench.downgrade();
  // Has to come before the move on the next line, which leaves `instance` null.
  shared_->activations = instance->take_activations();
  shared_->instance = std::move(instance);
  shared_->running = std::move(running_version);
  // A connection thread rings after queueing; the UI thread then drains.
  std::weak_ptr<Shared> weak = shared_;
  auto* foreground = &app.foreground();
  // The callback must hold `Shared` weakly: `Shared` owns the instance that holds the doorbell,
  // and a strong pointer would close a cycle and keep the lock.
  shared_->instance->doorbell().set([weak, foreground] {
    foreground->post([weak] {
      if (auto s = weak.lock()) handle_queued(*s);
    });
  });
}

ActivationTask::~ActivationTask() {
  // Releasing the instance frees the lock; activations still queued are
  // dropped unanswered.
  if (shared_->instance) shared_->instance->doorbell().set(nullptr);
  shared_->instance.reset();
}

void ActivationTask::drain() {
  // Rings instead of handling the queue here, so activations that came before the doorbell was set
  // take the same posted path as later ones.
  if (shared_->instance) shared_->instance->doorbell().ring();
}

}  // namespace korvale_desktop::workbench::window

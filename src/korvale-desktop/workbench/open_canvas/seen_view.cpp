// What a button drawn from the canvas on show does later: it reaches the
// view it was drawn from while that lasts, and nothing after.
#include <chrono>

#include "korvale-desktop/canvas/machines/canvas_machines.h"
#include "korvale-desktop/canvas/pending/pending_actions.h"
#include "korvale-desktop/canvas/relaying/relaying.h"
#include "korvale-desktop/canvas/surface/banners/banners_overlay.h"
#include "korvale-desktop/workbench/open_canvas/view_faces.h"

namespace korvale_desktop::workbench {

std::optional<machines::terminal_hub::TerminalHub> SeenView::hub_of(const std::string& machine) const {
  auto view = seen_.lock();
  if (!view) return std::nullopt;
  return view->machines().hub_of(machine);
}

void SeenView::ask(const Question& question) const {
  if (auto view = seen_.lock()) view->pending().ask(question(view->machines().slots(), view->document()));
}

void SeenView::ask_take_over(const std::string& machine) const {
  if (auto view = seen_.lock()) view->pending().ask(view->relaying().take_over_question(machine));
}

void SeenView::sync_git(const std::string& machine) const {
  auto view = seen_.lock();
  if (!view) return;
  const auto now_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
  if (view->machines().git()) {
    view->machines().git()->stamps().with([&](auto& stamps) { stamps.sync_now(machine, now_ms); });
  }
  view->machines().git_tick(canvas::Clock::now());
}

void SeenView::ask_restart(const std::optional<std::string>& machine, gui::Window& window, gui::App& app) const {
  // The banner's own way, so that the two cannot part.
  if (!surface_ || !seen_.lock() || seen_.lock() != view_) return;
  surface_.update(app, [&](canvas::surface::CanvasSurface& s, auto& cx) {
    s.banners().ask_restart(machine, window, cx.app());
    cx.notify();
  });
}

}  // namespace korvale_desktop::workbench

// The main window's statistics sheet: made once with the workbench, closed,
// drawn every frame and opened for the project on show.
#include "korvale-desktop/desk/settings/settings.h"
#include "korvale-desktop/workbench/workbench.h"

namespace korvale_desktop::workbench {

void Workbench::host_stats_sheet(gui::Window& window, gui::Cx<Workbench>& cx) {
  stats_sheet_ = cx.app().create<statistics::sheet::StatsSheet>(*palette_);
  stats_sheet_.update(cx.app(), [&](statistics::sheet::StatsSheet& s, auto&) {
    s.audit = audit_;
    s.worker_cell = stats_cell_.get();
    // Read afresh: the settings sheet turns statistics on and off meanwhile.
    s.statistics_on = [settings = settings_] { return settings->get().usage_stats.enabled; };
  });
  // "Turn on in Settings": the settings sheet opens as from the sidebar's
  // settings entry. The event arrives inside an update of the workbench, so
  // the sheet is opened from here: the window's action would update the
  // workbench a second time.
  stats_events_ = gui::subscribe_in(
      cx, window, stats_sheet_,
      [](Workbench& wb, const statistics::sheet::StatsEvent&, gui::Window& w, gui::Cx<Workbench>& cx) {
        wb.open_settings(w, cx);
      });
}

std::optional<statistics::sheet::Project> Workbench::current_project() const {
  if (!active_) return std::nullopt;
  for (const auto& workspace : registry_.document.virtual_workspaces) {
    if (workspace.id == active_->workspace) return statistics::sheet::Project{workspace.id, workspace.name};
  }
  return std::nullopt;
}

void Workbench::open_stats(gui::Cx<Workbench>& cx) {
  auto project = current_project();
  stats_sheet_.update(cx.app(),
                      [&](statistics::sheet::StatsSheet& s, statistics::sheet::StatsSheet::Cx& scx) { s.open(std::move(project), scx); });
}

}  // namespace korvale_desktop::workbench

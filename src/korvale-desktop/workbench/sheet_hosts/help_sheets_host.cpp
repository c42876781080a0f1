// The main window's support and about sheets: made once with the window,
// closed, and opened when the canvas on show asks for them.
#include "korvale-desktop/canvas/surface/sheet_events.h"
#include "korvale-desktop/workbench/workbench.h"

namespace korvale_desktop::workbench {

// Safe to call again for a new surface: a sheet that already exists is kept, and just the
// subscriptions are rebuilt against the current surface_.
void Workbench::host_help_sheets(gui::Cx<Workbench>& cx) {
  if (!support_sheet_) {
    support_sheet_ = cx.app().create<support::SupportSheet>(*palette_, root_.dir, support_environment_);
  }
  if (!about_sheet_) about_sheet_ = cx.app().create<about::AboutSheet>(*palette_);
  // Emptied before the surface check, so a call without a surface leaves no subscription held and
  // repeated calls don't pile up handlers that would open a sheet twice.
  help_requests_.clear();
  if (!surface_) return;
  // The handler holds the workbench weakly, so a stored subscription doesn't keep it alive, and
  // ignores the event's payload.
  help_requests_.push_back(cx.app().subscribe_raw(surface_.id(), typeid(canvas::surface::OpenSupport),
                                                  [weak = self_](const void*, gui::App& app) {
                                                    weak.update(app, [](Workbench& wb, gui::Cx<Workbench>& c) {
                                                      wb.open_support(c);
                                                    });
                                                  }));
  help_requests_.push_back(cx.app().subscribe_raw(surface_.id(), typeid(canvas::surface::OpenAbout),
                                                  [weak = self_](const void*, gui::App& app) {
                                                    weak.update(app, [](Workbench& wb, gui::Cx<Workbench>& c) {
                                                      wb.open_about(c);
                                                    });
                                                  }));
}

void Workbench::open_support(gui::Cx<Workbench>& cx) {
  support_sheet_.update(cx.app(), [](support::SupportSheet& s, auto& scx) { s.open(scx); });
}

void Workbench::open_about(gui::Cx<Workbench>& cx) {
  // The build is asked for only while the hub has a handle; otherwise the sheet is opened with
  // none.
  std::optional<std::string> build = hub_.handle() ? hub_.service_build() : std::nullopt;
  about_sheet_.update(cx.app(), [&](about::AboutSheet& s, auto& scx) { s.open(std::move(build), scx); });
}

// The text goes to one place: the about sheet if it is open, otherwise the window's own notice,
// which needs the workbench drawn again.
void Workbench::update_notice(std::string text, gui::Cx<Workbench>& cx) {
  if (about_sheet_ && about_sheet_.read(cx.app()).is_open()) {
    about_sheet_.update(cx.app(), [&](about::AboutSheet& s, auto& scx) { s.notice(std::move(text), scx); });
    return;
  }
  show_notice(std::move(text));
  cx.notify();
}

}  // namespace korvale_desktop::workbench

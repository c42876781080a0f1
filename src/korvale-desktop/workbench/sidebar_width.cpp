// The sidebar's width and visibility: the width rule, the settings it opens
// with, and the workbench's operations that change and save them.
#include "korvale-desktop/workbench/sidebar_width.h"

#include <algorithm>
#include <cmath>

#include "diag/logging.h"
#include "korvale-desktop/desk/settings/settings.h"
#include "korvale-desktop/workbench/workbench.h"

namespace korvale_desktop::workbench {

namespace sidebar_width {

float rule(float width) {
  if (std::isnan(width)) return kDefault;
  return std::clamp(width, kNarrowest, kWidest);
}

bool changes(float from, float to) { return std::fabs(to - from) >= kSmallestChange; }

Stored stored(const desk::settings::Settings& settings) {
  return {.width = settings.sidebar_width ? rule(*settings.sidebar_width) : kDefault,
          .hidden = settings.sidebar_hidden};
}

}  // namespace sidebar_width

namespace {

constexpr const char* kLog = "korvale_desktop::workbench";
constexpr auto kSaveDelay = std::chrono::milliseconds(500);

}  // namespace

void Workbench::set_sidebar_width(float width, gui::Cx<Workbench>& cx) {
  const float next = sidebar_width::rule(width);
  if (!sidebar_width::changes(sidebar_width_, next)) return;
  sidebar_width_ = next;
  // A burst of keys is saved once, half a second after the last; the task
  // held before is dropped, which cancels it.
  sidebar_.save = cx.spawn_after(kSaveDelay, [](Workbench& wb, gui::Cx<Workbench>&) { wb.save_sidebar_width(); });
  cx.notify();
}

void Workbench::save_sidebar_width() {
  const float width = sidebar_width_;
  auto done = stores_.settings->update([width](desk::settings::Settings& s) { s.sidebar_width = width; });
  if (!done) diag::warn(kLog, "the sidebar's width was not saved", {{"error", done.error()}});
}

void Workbench::save_sidebar_hidden() {
  const bool hidden = !sidebar_visible_;
  auto done = stores_.settings->update([hidden](desk::settings::Settings& s) { s.sidebar_hidden = hidden; });
  if (!done) diag::warn(kLog, "whether the sidebar is shown was not saved", {{"error", done.error()}});
}

}  // namespace korvale_desktop::workbench

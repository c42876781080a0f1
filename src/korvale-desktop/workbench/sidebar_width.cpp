// The sidebar's width and visibility: the width rule, the keys of
// settings.json, and the workbench's operations that change and save them.
#include "korvale-desktop/workbench/sidebar_width.h"

#include <algorithm>
#include <cmath>

#include "diag/logging.h"
#include "korvale-desktop/canvas_surface/settings_file.h"
#include "korvale-desktop/workbench/workbench.h"

namespace korvale_desktop::workbench {

namespace sidebar_width {

namespace {
constexpr const char* kWidthKey = "sidebar_width";
constexpr const char* kHiddenKey = "sidebar_hidden";
}  // namespace

float rule(float width) {
  if (std::isnan(width)) return kDefault;
  return std::clamp(width, kNarrowest, kWidest);
}

bool changes(float from, float to) { return std::fabs(to - from) >= kSmallestChange; }

Stored read(const std::filesystem::path& settings) {
  Stored stored;
  auto tree = canvas_surface::settings_file::read(settings);
  if (!tree) {
    stored.unread = tree.error();
    return stored;
  }
  if (auto it = tree->find(kWidthKey); it != tree->end() && it->is_number()) stored.width = rule(it->get<float>());
  if (auto it = tree->find(kHiddenKey); it != tree->end() && it->is_boolean()) stored.hidden = it->get<bool>();
  return stored;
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
  std::expected<void, std::string> done = std::unexpected(std::string("settings are not loaded"));
  if (!sidebar_.settings_unread) {
    done = canvas_surface::settings_file::update(root_.dir / "settings.json",
                                                 [&](json::Tree& s) { s["sidebar_width"] = sidebar_width_; });
  }
  if (!done) diag::warn(kLog, "the sidebar's width was not saved", {{"error", done.error()}});
}

void Workbench::save_sidebar_hidden() {
  std::expected<void, std::string> done = std::unexpected(std::string("settings are not loaded"));
  if (!sidebar_.settings_unread) {
    done = canvas_surface::settings_file::update(root_.dir / "settings.json",
                                                 [&](json::Tree& s) { s["sidebar_hidden"] = !sidebar_visible_; });
  }
  if (!done) diag::warn(kLog, "whether the sidebar is shown was not saved", {{"error", done.error()}});
}

}  // namespace korvale_desktop::workbench

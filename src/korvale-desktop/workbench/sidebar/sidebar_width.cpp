// The sidebar's width rule and the settings it opens with.
#include "korvale-desktop/workbench/sidebar/sidebar_width.h"

#include <algorithm>
#include <cmath>

#include "korvale-desktop/desk/settings/settings.h"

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

}  // namespace korvale_desktop::workbench

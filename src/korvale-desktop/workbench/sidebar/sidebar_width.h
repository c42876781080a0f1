// The sidebar's width: its limits and keyboard steps, the rule every new
// width goes through, and the two sidebar settings ("sidebar_width",
// "sidebar_hidden") as the window opens with them.
#pragma once

#include <limits>

#include "korvale-desktop/desk/settings/settings.h"

namespace korvale_desktop::workbench::sidebar_width {

inline constexpr float kNarrowest = 240;
inline constexpr float kWidest = 400;
inline constexpr float kDefault = 280;  // the frame's kSidebarWidth
inline constexpr float kStep = 8;
inline constexpr float kCoarseStep = 32;
// Smaller changes than this are none: nothing is stored, saved or drawn.
inline constexpr float kSmallestChange = std::numeric_limits<float>::epsilon();

// Not a number: the default; otherwise held between the narrowest and the
// widest.
float rule(float width);
// Whether `to`, already through the rule, differs from `from`.
bool changes(float from, float to);

// The sidebar as the settings leave it when the window opens.
struct Stored {
  float width = kDefault;
  bool hidden = false;
};
Stored stored(const desk::settings::Settings& settings);

}  // namespace korvale_desktop::workbench::sidebar_width

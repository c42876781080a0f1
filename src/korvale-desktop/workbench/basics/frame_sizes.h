// The fixed sizes of the main window's frame, in logical pixels. The canvas
// area starts below the title bar and, while the sidebar shows, right of it:
// whoever maps canvas points to the window (the end-to-end tests) adds these.
#pragma once

namespace korvale_desktop::workbench {

inline constexpr float kTitleBarHeight = 36;
inline constexpr float kStatusBarHeight = 24;
// The sidebar's width when the window opens.
inline constexpr float kSidebarWidth = 280;

}  // namespace korvale_desktop::workbench

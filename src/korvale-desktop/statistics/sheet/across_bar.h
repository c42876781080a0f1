// The scroll bar under a table of the statistics that is wider than the
// sheet: its thumb says which part of the table is in view, and dragging it,
// or a click beside it, moves the table across (as Shift with the wheel and
// the arrow keys in the table do). Nothing is drawn while the table fits.
//
//   tab.child(std::move(table));  // data_table("stats-tasks", ...)
//   tab.child(across_bar(window, "stats-tasks", "Tasks", sheet.palette));
#pragma once

#include <string>

#include "platform/gui/window.h"
#include "ui_tokens/palette.h"

namespace korvale_desktop::statistics::sheet {

inline constexpr float kAcrossBarHeight = 10;

// The bar of the data table `table_id`, read from the table's own state as
// the last frame laid it out.
gui::Element across_bar(gui::Window& window, const std::string& table_id, const std::string& label,
                        const ui_tokens::Palette& palette);

}  // namespace korvale_desktop::statistics::sheet

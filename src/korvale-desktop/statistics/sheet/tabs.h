// The tabs of the statistics sheet other than the trend: each builds its
// content from the shown report and the sheet's choices at every render,
// and installs its listeners on the sheet.
#pragma once

#include <vector>

#include "korvale-desktop/statistics/sheet/sheet.h"

namespace korvale_desktop::statistics::sheet {

// Tiles, chart, where tokens went, breakdowns and coverage notes. Reads
// `summary_cost`, `summary_table` and the palette; its listeners set those
// two options.
gui::Element summary_tab(StatsSheet& sheet, const Report& report, gui::Window& window, StatsSheet::Cx& cx);

// One row per layer of the report (in report order), the approximation note
// and the chosen layer's mark buttons. Reads `layer_sort`, `chosen_layer`,
// `layers_focus` and the palette; marks through `StatsSheet::mark`.
gui::Element layers_tab(StatsSheet& sheet, const std::vector<usage_db::report::LayerStat>& layers,
                        gui::Window& window, StatsSheet::Cx& cx);

// Spreads by role and every task, filtered and sorted. Reads `task_kind`,
// `only_trouble`, `task_sort`, `chosen_task`, `tasks_focus` and the palette.
gui::Element tasks_tab(StatsSheet& sheet, const Report& report, gui::Window& window, StatsSheet::Cx& cx);

}  // namespace korvale_desktop::statistics::sheet

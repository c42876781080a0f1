/*
 * Gives the day a millisecond timestamp falls on, as the system calendar reckons it.
 */
#include "korvale-desktop/stats_ui/local_day.h"

#include "korvale-desktop/stats_view/calendar.h"

namespace korvale_desktop::stats_ui {

std::string local_day(std::int64_t ms) { return stats_view::Calendar::system().day(ms); }

}  // namespace korvale_desktop::stats_ui

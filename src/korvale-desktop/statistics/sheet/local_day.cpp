/*
 * Turns an instant into a date text by asking the system calendar of views.
 */
#include "korvale-desktop/statistics/sheet/local_day.h"

#include "korvale-desktop/statistics/views/calendar.h"

namespace korvale_desktop::statistics::sheet {

std::string local_day(std::int64_t ms) { return views::Calendar::system().day(ms); }

}  // namespace korvale_desktop::statistics::sheet

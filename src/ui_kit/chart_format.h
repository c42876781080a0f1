// The number formats every chart, list and tile uses, so one figure reads
// the same everywhere.
#pragma once

#include <string>

namespace ui_kit::charts {

// "$0.00" for nothing, "<$0.01", "$12.50", "$1,235".
std::string money(double dollars);
// "999", "1.0k", "15k", "2.5M", "3.2B".
std::string compact(double count);
// "—" without a whole, "0%", "<1%", ">99%" for an incomplete share, "150%".
std::string percent(double part, double whole);

}  // namespace ui_kit::charts

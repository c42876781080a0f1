// Filled by the sidebar work: the pending removal of a sidebar row, as the
// removal dialog shows it. The sidebar work keeps the full record.
#pragma once

#include <string>

namespace korvale_desktop::workbench {

struct Removal {
  std::string title;
  std::string body;
  std::string target;
  // The removal may not go ahead: it can only be dismissed.
  bool blocked = false;
};

}  // namespace korvale_desktop::workbench

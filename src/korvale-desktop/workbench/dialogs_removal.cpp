// Filled by the sidebar work: answering the removal dialog. Here it only
// closes the dialog; the sidebar work carries the removal out.
#include "korvale-desktop/workbench/workbench.h"

namespace korvale_desktop::workbench {

void Workbench::resolve_remove(bool /*confirmed*/, gui::Cx<Workbench>& cx) {
  pending_remove_.reset();
  cx.notify();
}

}  // namespace korvale_desktop::workbench

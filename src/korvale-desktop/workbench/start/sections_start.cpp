// The window's sections made in turn, each handed what it needs of the
// window and a reach back to itself. A section made later may be handed an
// earlier one (the remote machines ask through askpass; the upkeep reads
// both), never the reverse.
#include "korvale-desktop/workbench/workbench.h"

namespace korvale_desktop::workbench {

void Workbench::make_sections(WorkbenchArgs& args, gui::Window& window, gui::Cx<Workbench>& cx) {
  make_askpass(args, cx);
  make_merge_test(cx);
  make_layer_actions(cx);
  make_remote_machines();
  make_remote_dialogs(cx);
  make_upkeep(args, cx);
  // The sheets, and the account panel with the sheets of the account when
  // the cloud service is known.
  host_sheets(args, window, cx);
  make_projects(cx);
  make_sidebar(cx);
  make_window_dialogs(cx);
  sections_.foot.emplace(sidebar_foot_deps(cx));
}

}  // namespace korvale_desktop::workbench

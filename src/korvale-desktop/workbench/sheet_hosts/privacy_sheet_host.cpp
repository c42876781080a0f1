// The main window's privacy sheet: made once with the window, closed, and
// opened on the command palette's request or the settings sheet's.
#include "korvale-desktop/workbench/workbench.h"

namespace korvale_desktop::workbench {

void Workbench::host_privacy_sheet(gui::Cx<Workbench>& cx) {
  if (privacy_) return;
  privacy_ = cx.app().create<privacy::PrivacySheet>(
      *palette_, privacy::PrivacySheetDeps{.audit = audit_,
                                          .ceiling = [policy = policy_] { return policy->effective().telemetry_cap(); },
                                          .telemetry = telemetry_});
}

void Workbench::open_privacy(gui::Cx<Workbench>& cx) {
  host_privacy_sheet(cx);
  privacy_.update(cx.app(), [](privacy::PrivacySheet& s, auto& scx) { s.open(scx); });
}

}  // namespace korvale_desktop::workbench

#pragma once

#include "korvale-desktop/crew/roles/sheet/roles_sheet.h"
#include "platform/gui/app.h"

// The canvas asks for the roles (its context menu's "Edit roles…" and "New
// role…"); the window that owns the sheet opens it. Kept as long as the
// returned subscription, one for each canvas surface the window shows:
//
//   roles_asked_ = open_roles_on_request(cx.app(), surface_.id(), roles_);
namespace korvale_desktop::workbench {

// Opens the sheet on the list, or straight into a new role when the
// surface's OpenRoles asks for one.
gui::Subscription open_roles_on_request(gui::App& app, gui::EntityId surface, gui::WeakHandle<crew::roles::RolesSheet> sheet);

}  // namespace korvale_desktop::workbench

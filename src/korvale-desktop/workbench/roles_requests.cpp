/*
 * Joins a canvas surface to the roles sheet through one event type; the handler holds the sheet
 * weakly, so the subscription does not keep it alive.
 */
#include "korvale-desktop/workbench/roles_requests.h"

#include <typeinfo>

#include "korvale-desktop/canvas/surface/sheet_events.h"

namespace korvale_desktop::workbench {

using crew::roles::RolesSheet;

gui::Subscription open_roles_on_request(gui::App& app, gui::EntityId surface, gui::WeakHandle<RolesSheet> sheet) {
  // By the event's own type: the surface emits more than one kind of
  // request.
  return app.subscribe_raw(surface, typeid(canvas::surface::OpenRoles),
                           [sheet = std::move(sheet)](const void* event, gui::App& app) {
                             // The cast from void* must name the same type as the typeid
                             // subscribed to above.
                             const bool new_role = static_cast<const canvas::surface::OpenRoles*>(event)->new_role;
                             sheet.update(app, [&](RolesSheet& s, gui::Cx<RolesSheet>& cx) {
                               // Opening comes first in both cases; start with nullopt then moves
                               // the open sheet on to a new role.
                               s.open(cx);
                               if (new_role) s.start(std::nullopt, cx);
                             });
                           });
}

}  // namespace korvale_desktop::workbench

#include "app_core/canvas/session.h"

#include <algorithm>

namespace app_core::session {

Dispatched WorkspaceSession::dispatch(AppCommand command) {
  Outcome result = core.dispatch(std::move(command));
  std::vector<CoreEvent> events = core.take_events();
  const bool changed = std::any_of(events.begin(), events.end(), [](const CoreEvent& e) {
    return std::holds_alternative<event::DocumentChanged>(e);
  });
  if (changed) {
    ++revision;
    if (!read_only) schedule_save();
  }
  return Dispatched{std::move(result), std::move(events)};
}

void WorkspaceSession::schedule_save() {
  if (!writer) return;
  // The file form cannot fail to encode: numbers that are not finite are
  // written as 0 (a zoom as 1), so there is no error to log here.
  writer->schedule(path, model::workspace::file_bytes(core.document()));
}

Outcome WorkspaceSession::run(AppCommand command) { return dispatch(std::move(command)).result; }

}  // namespace app_core::session

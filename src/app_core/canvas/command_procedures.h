/*
 * Declares one overload of run for each alternative of AppCommand, 39 in all, so the type of the
 * command alone selects its procedure. They are free functions and reach the core's document,
 * history and event queue through CoreAccess. Each returns an Outcome, while events go into the
 * core's queue beside it.
 */
#pragma once

#include "app_core/canvas/core.h"

// The procedure of every canvas command, run by Core::dispatch: the
// recorded edits in recorded_edits.cpp, the direct settings in
// direct_settings.cpp.
namespace app_core::internal {

// Hands out references into the core itself, not copies: edits through them take effect at once,
// and they must not outlive the core.
struct CoreAccess {
  static model::WorkspaceDocument& document(Core& core) { return core.document_; }
  static History& history(Core& core) { return core.history_; }
  // The direct ending: the document changed outside the history.
  static void document_changed(Core& core) { core.events_.push_back(event::DocumentChanged{}); }
};

// Recorded edits.
Outcome run(Core& core, command::AddNode c);
// Commands are taken by value, so a procedure owns its copy and may move strings and lists out of
// it.
Outcome run(Core& core, command::MoveNodes c);
Outcome run(Core& core, command::ResizeNode c);
Outcome run(Core& core, command::RenameNode c);
Outcome run(Core& core, command::SetText c);
Outcome run(Core& core, command::LockNodes c);
Outcome run(Core& core, command::DeleteNodes c);
Outcome run(Core& core, command::Connect c);
Outcome run(Core& core, command::Disconnect c);
Outcome run(Core& core, command::GroupNodes c);
Outcome run(Core& core, command::Ungroup c);
Outcome run(Core& core, command::InsertArrangement c);
Outcome run(Core& core, command::Tidy c);
Outcome run(Core& core, command::SetFrame c);
Outcome run(Core& core, command::SetColor c);
Outcome run(Core& core, command::StyleNotes c);
// Undo and Redo carry no data; their types exist only to select the overload.
Outcome run(Core& core, command::Undo c);
Outcome run(Core& core, command::Redo c);

// Direct settings.
Outcome run(Core& core, command::BringToFront c);
// A procedure that changes the document outside the history has to call
// CoreAccess::document_changed itself, since setting a field through the reference queues nothing.
Outcome run(Core& core, command::SetViewport c);
Outcome run(Core& core, command::SaveView c);
Outcome run(Core& core, command::ForgetView c);
Outcome run(Core& core, command::SetAgentPreset c);
Outcome run(Core& core, command::SetLaunchExtra c);
Outcome run(Core& core, command::SetPromptDraft c);
Outcome run(Core& core, command::SetDraft c);
Outcome run(Core& core, command::SetReadOnly c);
Outcome run(Core& core, command::SetAgentSession c);
Outcome run(Core& core, command::SetAgentOptions c);
Outcome run(Core& core, command::SetAgentAccount c);
Outcome run(Core& core, command::AttachHost c);
Outcome run(Core& core, command::DetachHost c);
Outcome run(Core& core, command::SetNodeHost c);
Outcome run(Core& core, command::SetFileTree c);
Outcome run(Core& core, command::SetProjectFilePath c);
Outcome run(Core& core, command::SetFileView c);
Outcome run(Core& core, command::OpenPortalPage c);
Outcome run(Core& core, command::SetPortalProfile c);
Outcome run(Core& core, command::SetNoteTop c);

}  // namespace app_core::internal

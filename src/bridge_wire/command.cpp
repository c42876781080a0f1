#include "bridge_wire/command.h"

#include "bridge_wire/command_rules.h"
#include "bridge_wire/limits.h"
#include "bridge_wire/tagged_union.h"

namespace bridge_wire {

std::string_view command_name(CommandKind kind) { return kTags<WireCommand>[static_cast<size_t>(kind)]; }

std::string_view WireCommand::name() const { return command_name(kind()); }

CommandRights rights(CommandKind kind) {
  CommandRights r;
  switch (kind) {
    case CommandKind::Identify:
      r.needs_authentication = false;
      break;
    case CommandKind::NoteCreate:
    case CommandKind::PortalCreate:
    case CommandKind::Recruit:
    case CommandKind::Dismiss:
    case CommandKind::Connect:
      r.orchestrator_only = true;
      r.canvas_request = true;
      break;
    case CommandKind::Sync:
      r.canvas_request = true;
      break;
    case CommandKind::NoteRead:
    case CommandKind::NoteWrite:
    case CommandKind::NoteEdit:
    case CommandKind::NoteAppend:
    case CommandKind::Screen:
      r.may_cross_machines = true;
      break;
    case CommandKind::SubmitResult:
      r.task_party = TaskParty::Recipient;
      break;
    case CommandKind::CancelTask:
    case CommandKind::WaitResult:
      r.task_party = TaskParty::Sender;
      break;
    default:
      break;
  }
  return r;
}

ResponseKind answered_with(CommandKind kind) {
  switch (kind) {
    case CommandKind::Identify:
      return ResponseKind::Identified;
    case CommandKind::Peers:
      return ResponseKind::Peers;
    case CommandKind::Roster:
      return ResponseKind::Roster;
    case CommandKind::SendTask:
      return ResponseKind::TaskSent;
    case CommandKind::NextTask:
      return ResponseKind::NextTask;
    case CommandKind::SubmitResult:
      return ResponseKind::ResultSubmitted;
    case CommandKind::CancelTask:
      return ResponseKind::TaskCancelled;
    case CommandKind::WaitResult:
      return ResponseKind::TaskResult;
    case CommandKind::Tasks:
      return ResponseKind::Tasks;
    case CommandKind::Notes:
      return ResponseKind::Notes;
    case CommandKind::NoteRead:
      return ResponseKind::Note;
    case CommandKind::NoteWrite:
    case CommandKind::NoteEdit:
    case CommandKind::NoteAppend:
      return ResponseKind::NoteAppended;
    case CommandKind::NoteCreate:
      return ResponseKind::NoteCreated;
    case CommandKind::Screen:
      return ResponseKind::Screen;
    case CommandKind::TerminalInput:
      return ResponseKind::TerminalInputWritten;
    case CommandKind::Portals:
      return ResponseKind::Portals;
    case CommandKind::Portal:
      return ResponseKind::Portal;
    case CommandKind::PortalCreate:
      return ResponseKind::PortalCreated;
    case CommandKind::PortalClose:
      return ResponseKind::PortalClosed;
    case CommandKind::PortalDevices:
      return ResponseKind::Error;
    case CommandKind::Recruit:
      return ResponseKind::Recruited;
    case CommandKind::Dismiss:
      return ResponseKind::Dismissed;
    case CommandKind::Connect:
      return ResponseKind::Connected;
    case CommandKind::AgentEvent:
      return ResponseKind::AgentEventAccepted;
    case CommandKind::OpenUrl:
      return ResponseKind::UrlOpened;
    case CommandKind::Sync:
      return ResponseKind::Synced;
  }
  return ResponseKind::Error;
}

uint64_t bridge_wait_ms(const WireCommand& command) {
  if (const auto* c = command.get_if<WireCommand::NextTask>()) return c->timeout_ms;
  if (const auto* c = command.get_if<WireCommand::WaitResult>()) return c->timeout_ms;
  switch (command.kind()) {
    case CommandKind::NoteRead:
    case CommandKind::NoteWrite:
    case CommandKind::NoteEdit:
    case CommandKind::NoteAppend:
    case CommandKind::NoteCreate:
    case CommandKind::Screen:
    case CommandKind::PortalCreate:
    case CommandKind::Recruit:
    case CommandKind::Dismiss:
    case CommandKind::Connect:
      return limits::kCanvasWaitMs;
    case CommandKind::Portal:
    case CommandKind::PortalClose:
      return limits::kPortalWaitMs;
    case CommandKind::Sync:
      return limits::kSyncWaitMs;
    default:
      return 0;
  }
}

}  // namespace bridge_wire

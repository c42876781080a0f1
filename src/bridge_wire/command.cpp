#include "bridge_wire/command.h"

#include <iterator>

#include "bridge_wire/command_rules.h"
#include "bridge_wire/limits.h"
#include "bridge_wire/tagged_union.h"

namespace bridge_wire {

std::string_view command_name(CommandKind kind) { return kTags<WireCommand>[static_cast<size_t>(kind)]; }

std::string_view WireCommand::name() const { return command_name(kind()); }

namespace {

// What a command's kind alone decides: its rights, then the response that
// answers it when it is not refused.
struct Row {
  CommandRights rights;
  ResponseKind answer = ResponseKind::Error;
};

// One row per kind, in catalogue order.
constexpr Row kRows[] = {
    /* identify */ {.rights = {.needs_authentication = false}, .answer = ResponseKind::Identified},
    /* peers */ {.answer = ResponseKind::Peers},
    /* roster */ {.answer = ResponseKind::Roster},
    /* send_task */ {.answer = ResponseKind::TaskSent},
    /* next_task */ {.answer = ResponseKind::NextTask},
    /* submit_result */ {.rights = {.task_party = TaskParty::Recipient}, .answer = ResponseKind::ResultSubmitted},
    /* cancel_task */ {.rights = {.task_party = TaskParty::Sender}, .answer = ResponseKind::TaskCancelled},
    /* wait_result */ {.rights = {.task_party = TaskParty::Sender}, .answer = ResponseKind::TaskResult},
    /* tasks */ {.answer = ResponseKind::Tasks},
    /* notes */ {.answer = ResponseKind::Notes},
    /* note_read */ {.rights = {.may_cross_machines = true}, .answer = ResponseKind::Note},
    /* note_write */ {.rights = {.may_cross_machines = true}, .answer = ResponseKind::NoteAppended},
    /* note_edit */ {.rights = {.may_cross_machines = true}, .answer = ResponseKind::NoteAppended},
    /* note_append */ {.rights = {.may_cross_machines = true}, .answer = ResponseKind::NoteAppended},
    /* note_create */
    {.rights = {.orchestrator_only = true, .canvas_request = true}, .answer = ResponseKind::NoteCreated},
    /* screen */ {.rights = {.may_cross_machines = true}, .answer = ResponseKind::Screen},
    /* terminal_input */ {.answer = ResponseKind::TerminalInputWritten},
    /* portals */ {.answer = ResponseKind::Portals},
    /* portal */ {.answer = ResponseKind::Portal},
    /* portal_create */
    {.rights = {.orchestrator_only = true, .canvas_request = true}, .answer = ResponseKind::PortalCreated},
    /* portal_close */ {.answer = ResponseKind::PortalClosed},
    /* portal_devices */ {.answer = ResponseKind::Error},
    /* recruit */ {.rights = {.orchestrator_only = true, .canvas_request = true}, .answer = ResponseKind::Recruited},
    /* dismiss */ {.rights = {.orchestrator_only = true, .canvas_request = true}, .answer = ResponseKind::Dismissed},
    /* connect */ {.rights = {.orchestrator_only = true, .canvas_request = true}, .answer = ResponseKind::Connected},
    /* agent_event */ {.answer = ResponseKind::AgentEventAccepted},
    /* open_url */ {.answer = ResponseKind::UrlOpened},
    /* sync */ {.rights = {.canvas_request = true}, .answer = ResponseKind::Synced},
};
static_assert(std::size(kRows) == static_cast<size_t>(CommandKind::Sync) + 1, "one row per command kind");

}  // namespace

CommandRights rights(CommandKind kind) { return kRows[static_cast<size_t>(kind)].rights; }

ResponseKind answered_with(CommandKind kind) { return kRows[static_cast<size_t>(kind)].answer; }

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

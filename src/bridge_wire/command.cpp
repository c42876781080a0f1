/*
 * Answers what can be known about a command before it is carried out: its tag, the rights it
 * needs, the response kind that answers it and how long the bridge may wait on it. The first three
 * are table lookups by the kind's number, which is also the index of its alternative in
 * WireCommand's variant. The enum, the variant, the tag list and the rows here must therefore keep
 * one order; the compile-time checks below cover the rows against the enum. The wait alone may
 * depend on the command's fields as well as its kind.
 */
#include "bridge_wire/command.h"

#include <cstddef>
#include <iterator>
#include <span>

#include "bridge_wire/command_rules.h"
#include "bridge_wire/limits.h"
#include "bridge_wire/tagged_union.h"

namespace bridge_wire {

// The number is used as an index unchecked, so the kind must be one of the enum's own values.
std::string_view command_name(CommandKind kind) { return kTags<WireCommand>[static_cast<size_t>(kind)]; }

std::string_view WireCommand::name() const { return command_name(kind()); }

namespace {

// What a command's kind alone decides: its rights, then the response that
// answers it when it is not refused.
struct Row {
  CommandKind kind;
  // A row that leaves this out gets the defaults of CommandRights, so a new kind with special
  // needs must state them.
  CommandRights rights;
  // A row that names no answer falls back to Error and still compiles.
  ResponseKind answer = ResponseKind::Error;
};

// One row per kind, in catalogue order.
constexpr Row kRows[] = {
    {.kind = CommandKind::Identify, .rights = {.needs_authentication = false}, .answer = ResponseKind::Identified},
    {.kind = CommandKind::Peers, .answer = ResponseKind::Peers},
    {.kind = CommandKind::Roster, .answer = ResponseKind::Roster},
    {.kind = CommandKind::SendTask, .answer = ResponseKind::TaskSent},
    {.kind = CommandKind::NextTask, .answer = ResponseKind::NextTask},
    {.kind = CommandKind::SubmitResult,
     .rights = {.task_party = TaskParty::Recipient},
     .answer = ResponseKind::ResultSubmitted},
    {.kind = CommandKind::CancelTask,
     .rights = {.task_party = TaskParty::Sender},
     .answer = ResponseKind::TaskCancelled},
    {.kind = CommandKind::WaitResult, .rights = {.task_party = TaskParty::Sender}, .answer = ResponseKind::TaskResult},
    {.kind = CommandKind::Tasks, .answer = ResponseKind::Tasks},
    {.kind = CommandKind::Notes, .answer = ResponseKind::Notes},
    {.kind = CommandKind::NoteRead, .rights = {.may_cross_machines = true}, .answer = ResponseKind::Note},
    {.kind = CommandKind::NoteWrite, .rights = {.may_cross_machines = true}, .answer = ResponseKind::NoteAppended},
    {.kind = CommandKind::NoteEdit, .rights = {.may_cross_machines = true}, .answer = ResponseKind::NoteAppended},
    {.kind = CommandKind::NoteAppend, .rights = {.may_cross_machines = true}, .answer = ResponseKind::NoteAppended},
    {.kind = CommandKind::NoteCreate,
     .rights = {.orchestrator_only = true, .canvas_request = true},
     .answer = ResponseKind::NoteCreated},
    {.kind = CommandKind::Screen, .rights = {.may_cross_machines = true}, .answer = ResponseKind::Screen},
    {.kind = CommandKind::TerminalInput, .answer = ResponseKind::TerminalInputWritten},
    {.kind = CommandKind::Portals, .answer = ResponseKind::Portals},
    {.kind = CommandKind::Portal, .answer = ResponseKind::Portal},
    {.kind = CommandKind::PortalCreate,
     .rights = {.orchestrator_only = true, .canvas_request = true},
     .answer = ResponseKind::PortalCreated},
    {.kind = CommandKind::PortalClose, .answer = ResponseKind::PortalClosed},
    {.kind = CommandKind::PortalDevices, .answer = ResponseKind::Error},
    {.kind = CommandKind::Recruit,
     .rights = {.orchestrator_only = true, .canvas_request = true},
     .answer = ResponseKind::Recruited},
    {.kind = CommandKind::Dismiss,
     .rights = {.orchestrator_only = true, .canvas_request = true},
     .answer = ResponseKind::Dismissed},
    {.kind = CommandKind::Connect,
     .rights = {.orchestrator_only = true, .canvas_request = true},
     .answer = ResponseKind::Connected},
    {.kind = CommandKind::AgentEvent, .answer = ResponseKind::AgentEventAccepted},
    {.kind = CommandKind::OpenUrl, .answer = ResponseKind::UrlOpened},
    {.kind = CommandKind::Sync, .rights = {.canvas_request = true}, .answer = ResponseKind::Synced},
    {.kind = CommandKind::TaskTaken, .rights = {.task_party = TaskParty::Recipient}, .answer = ResponseKind::TaskTaken},
};
// TaskTaken is the last kind, number 28, so 29 rows are needed. A kind added after it must take
// its place in this check, or the missing row goes unnoticed.
static_assert(std::size(kRows) == static_cast<size_t>(CommandKind::TaskTaken) + 1, "one row per command kind");

// Row k is kind k's: the lookups below index by kind.
consteval bool rows_in_catalogue_order(std::span<const Row> rows) {
  for (std::size_t k = 0; k < rows.size(); ++k) {
    // Catches what the count cannot: with Peers and Roster swapped there are still 29 rows, but
    // row 1 would hold kind 2 and Peers would get Roster's answer.
    if (rows[k].kind != static_cast<CommandKind>(k)) return false;
  }
  return true;
}
static_assert(rows_in_catalogue_order(kRows), "rows follow the catalogue's order, each kind once");

}  // namespace

CommandRights rights(CommandKind kind) { return kRows[static_cast<size_t>(kind)].rights; }

ResponseKind answered_with(CommandKind kind) { return kRows[static_cast<size_t>(kind)].answer; }

// The result is in milliseconds, and 0 means that no wait is expected.
uint64_t bridge_wait_ms(const WireCommand& command) {
  // These two carry their own time-out, which is returned as the caller gave it, with no upper
  // limit applied here.
  if (const auto* c = command.get_if<WireCommand::NextTask>()) return c->timeout_ms;
  if (const auto* c = command.get_if<WireCommand::WaitResult>()) return c->timeout_ms;
  // For the rest the kind decides. Screen shares the canvas wait with the note commands, while
  // TerminalInput, though it also names a peer, falls to the default.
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
    // A new kind lands here without a compile error, so one that has to wait needs a case above.
    default:
      return 0;
  }
}

}  // namespace bridge_wire

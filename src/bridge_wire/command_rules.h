#pragma once

#include <cstdint>

#include "bridge_wire/command.h"
#include "bridge_wire/response.h"

// Who may send each kind of command, where it may travel, and how long the
// bridge may hold it: the parts of a command's handling that depend on its
// kind alone.
namespace bridge_wire {

// Which party to a task a command is reserved to.
enum class TaskParty {
  Anyone,
  Sender,     // cancel_task, wait_result (and send_task's `replaces`, checked on the replaced task)
  Recipient,  // submit_result, task_taken
};

struct CommandRights {
  // Every kind but identify needs a peer id and token registered with the bridge.
  bool needs_authentication = true;
  // note_create, portal_create, recruit, dismiss and connect: agents marked
  // Orchestrator only ("this terminal is not an Orchestrator").
  bool orchestrator_only = false;
  // Becomes a canvas intent that the desktop carries out (the five above and sync).
  bool canvas_request = false;
  // note_read, note_write, note_edit, note_append and screen may name a note
  // or agent on another machine, and are then forwarded there; the bridge on
  // the far side serves only these kinds from another machine.
  bool may_cross_machines = false;
  TaskParty task_party = TaskParty::Anyone;
};

CommandRights rights(CommandKind kind);

// The response kind that answers a command when it is not refused (every
// command may instead be answered with `error`). portal_devices is always
// refused by this system's bridge, so its answer is `error`.
ResponseKind answered_with(CommandKind kind);

// How long the bridge may hold a command before it answers, in
// milliseconds: the command's own time-out for next_task and wait_result
// (the bridge holds them at most limits::kLongestWaitMs), the canvas wait
// for note commands, screen and canvas requests, the portal wait for portal
// and portal_close, the sync wait for sync, 0 for the rest.
uint64_t bridge_wait_ms(const WireCommand& command);

}  // namespace bridge_wire

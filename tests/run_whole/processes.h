#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/sys/command.h"

// The processes below this one, whatever became of their parents: this
// process adopts the orphans of everything it starts (a child subreaper), so
// a daemon that left its parent's session is still found here.
namespace run_whole {

struct Process {
  pid_t pid = -1;
  // When it started, in seconds since boot (the clock of boot_seconds()),
  // up to a clock tick early: /proc counts whole ticks.
  double started = 0;
  // Its arguments, or its name in brackets when it has none to show.
  std::string command;
};

// Makes this process the adopter of its descendants' orphans.
bool adopt_orphans();

// Seconds since boot, the clock /proc gives a process's start in, and the
// length of its tick.
double boot_seconds();
double clock_tick();

// The running processes below this one (zombies aside), parents first.
std::vector<Process> descendants();

// A child of this process that ended, reaped; nothing when none has ended
// yet. Reaps adopted orphans as well as our own children.
struct Reaped {
  pid_t pid = -1;
  sys::ExitStatus status;
};
std::optional<Reaped> reap_one();

// SIGKILL to everything below this process until nothing is left, reaping
// as it goes; gives up after `limit` (a process stuck in the kernel).
void end_descendants(std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace run_whole

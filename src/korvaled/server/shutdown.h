#pragma once

#include <chrono>

#include "korvaled/server/daemon.h"

// The orderly end after an accepted "shutdown": the endpoint publisher is
// stopped, every terminal and portal closed, the endpoint file and the
// session marker removed, and the process ends with status 0 a quarter of a
// second later, so the answer already queued has time to leave.
namespace korvaled::server {

inline constexpr auto kExitDelay = std::chrono::milliseconds(250);

void shutdown_process(Daemon& daemon);

}  // namespace korvaled::server

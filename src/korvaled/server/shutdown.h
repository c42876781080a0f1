#pragma once

#include "korvaled/server/daemon.h"

// An accepted "shutdown": its answer is already queued when this is called.
// The end is asked for, the accept loop returns, and start-up ends the
// service in order (startup/service_end.h): the answer still reaches the
// desktop, every terminal is closed, the endpoint file and the session
// marker are removed, every thread is joined, and the process ends with
// status 0.
namespace korvaled::server {

void shutdown_process(Daemon& daemon);

}  // namespace korvaled::server

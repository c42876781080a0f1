/*
 * Turns a shutdown request into a log entry and a stop request.
 */
#include "korvaled/server/shutdown.h"

#include "diag/logging.h"

namespace korvaled::server {

void shutdown_process(Daemon& daemon) {
  diag::info("korvaled::server", "shutdown requested");
  daemon.stop->request("shutdown requested");
}

}  // namespace korvaled::server

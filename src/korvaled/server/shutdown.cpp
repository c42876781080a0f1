#include "korvaled/server/shutdown.h"

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "diag/logging.h"
#include "host_client/endpoint.h"
#include "korvaled/server/connection.h"

namespace korvaled::server {

namespace {

[[noreturn]] void exit_after_delay() {
  std::this_thread::sleep_for(kExitDelay);
  diag::flush();
  // Threads are still running: no destructors, no atexit handlers.
  std::_Exit(0);
}

}  // namespace

void shutdown_process(Daemon& daemon) {
  if (daemon.stop_publishing) daemon.stop_publishing();
  diag::info("korvaled::server", "shutdown requested");
  if (daemon.stats) daemon.stats->save_cursors_now();
  daemon.registry->close_all();
  if (daemon.portals) daemon.portals->shutdown();
  std::error_code ignored;
  std::filesystem::remove(daemon.run_dir / host_client::endpoint::kEndpointFile, ignored);
  {
    std::lock_guard lock(daemon.session->mutex);
    if (daemon.session->marker) {
      daemon.session->marker->finish();
      daemon.session->marker.reset();
    }
  }
  // Without a thread to exit from, this one waits and exits: an accepted
  // shutdown always ends the process.
  if (!spawn_detached("korvaled-exit", [] { exit_after_delay(); })) exit_after_delay();
}

}  // namespace korvaled::server

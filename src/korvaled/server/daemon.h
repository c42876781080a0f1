#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "diag/session_marker.h"
#include "korvaled/config.h"
#include "korvaled/ports/ports.h"
#include "korvaled/server/connections.h"
#include "korvaled/server/lease.h"
#include "korvaled/server/relay_lease.h"
#include "korvaled/server/stop_request.h"
#include "korvaled/terminals/registry.h"
#include "platform/sys/thread_set.h"

// The host service's shared state, built once near the end of start-up and
// held by handle by the accept loop and every connection. It has no lock of
// its own: each member guards itself. Components that are not part of this
// build are null.
namespace korvaled::server {

struct Daemon {
  Config config;
  std::shared_ptr<terminals::Registry> registry;
  ports::Bridges bridges;
  std::string token;
  std::filesystem::path run_dir;
  // The host's own audit log, read for desktops that keep a copy.
  std::filesystem::path audit_log;
  std::shared_ptr<ports::Workspaces> workspaces;
  std::shared_ptr<lease::Lease> lease = std::make_shared<lease::Lease>();
  std::shared_ptr<relay_lease::RelayLeases> relay_leases = std::make_shared<relay_lease::RelayLeases>();
  std::shared_ptr<ports::AskpassOffers> askpass_offers;
  // The layers desktops attend: the relayer carries them and asks their
  // desktops for stamps.
  std::shared_ptr<ports::RelayAttendance> attendance;
  // Each machine's one schedule of tries, for the relayer's links and the
  // desktops' remote hubs alike.
  std::shared_ptr<ports::MachineReach> reach;
  // Stops putting the endpoint file back; set by start-up.
  std::function<void()> stop_publishing;

  // Asked for by an accepted "shutdown" or a signal: the accept loop then
  // returns and start-up ends the service in order.
  std::shared_ptr<StopRequest> stop = std::make_shared<StopRequest>();
  // Every desktop connection and the threads it runs.
  std::shared_ptr<Connections> connections = std::make_shared<Connections>();
  // Start-up's own threads (and the relayer's): they end when the set's stop
  // descriptor is raised, and the end of the service joins them.
  std::shared_ptr<sys::ThreadSet> threads = std::make_shared<sys::ThreadSet>();

  std::shared_ptr<ports::Attention> attention;
  std::shared_ptr<ports::UsageStats> stats;
  std::shared_ptr<ports::Portals> portals;

  // Removed by the orderly shutdown, so that the next start does not take
  // it for a crash.
  struct Marker {
    std::mutex mutex;
    std::optional<diag::SessionMarker> marker;
  };
  std::shared_ptr<Marker> session = std::make_shared<Marker>();
};

}  // namespace korvaled::server

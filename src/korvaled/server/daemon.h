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
#include "korvaled/server/lease.h"
#include "korvaled/server/relay_lease.h"
#include "korvaled/terminals/registry.h"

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
  // Stops putting the endpoint file back; set by start-up.
  std::function<void()> stop_publishing;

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

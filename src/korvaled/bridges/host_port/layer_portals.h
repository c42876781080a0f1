#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bridge_core/host.h"
#include "host_wire/bridge.h"
#include "portals/error.h"
#include "portals/hub.h"

// A layer bridge's portal runner: agents' portal operations on the
// service's one portal hub, each portal keyed by its peer address (the
// layer's text form, ":" and the portal's node). Thread-safe as the hub is;
// the bridge server calls it on a thread per call.
namespace korvaled::bridges {

class LayerPortals final : public bridge_core::PortalRunner {
 public:
  LayerPortals(std::string prefix, std::shared_ptr<portals::PortalHub> hub);

  // Runs as an agent: pointer operations show the agent cursor on the page.
  std::expected<bridge_wire::portal::PortalReply, bridge_core::PortalFailure> run(
      std::uint64_t portal, const std::string& address, const bridge_wire::portal::PortalOp& op) override;
  bool close(std::uint64_t portal) override;

  std::string key(std::uint64_t portal) const;

 private:
  const std::string prefix_;
  const std::shared_ptr<portals::PortalHub> hub_;
};

// The hub's failure as the bridge answers it: Invalid → invalid_request,
// NotFound → not_found, Failed → conflict, with the hub's text.
bridge_core::PortalFailure portal_failure(const portals::PortalError& error);

// The browser context a portal's profile asks for: its own (also when the
// topology names none), one shared by the workspace's portals, or the
// browser's default.
portals::Scope scope_of_profile(const std::optional<host_wire::bridge::PortalProfile>& profile,
                                const std::string& workspace);

// The bridge set's scope update over the hub: (portal key, profile, workspace).
std::function<void(const std::string&, std::optional<host_wire::bridge::PortalProfile>, const std::string&)>
scope_setter(std::shared_ptr<portals::PortalHub> hub);

}  // namespace korvaled::bridges

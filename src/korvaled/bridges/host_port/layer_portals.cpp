/*
 * Turns a bridge's portal calls into calls on the shared portal hub and turns the hub's errors
 * back into bridge errors. A portal number is joined to the layer prefix to make the hub's key,
 * which both run and close use, so they reach the same portal. The free functions map the hub's
 * failure kinds to wire codes and a portal's profile to a browser scope. The scope setter is
 * handed the finished key instead of building it.
 */
#include "korvaled/bridges/host_port/layer_portals.h"

#include <fmt/format.h>

#include "diag/logging.h"

namespace korvaled::bridges {

namespace {
constexpr std::string_view kTarget = "korvaled::bridges";
}

LayerPortals::LayerPortals(std::string prefix, std::shared_ptr<portals::PortalHub> hub)
    : prefix_(std::move(prefix)), hub_(std::move(hub)) {}

// Prefix "w1:c1" and portal 7 give "w1:c1:7". The desktops' requests use the same form, so
// changing it here alone would make the two sides address different portals.
std::string LayerPortals::key(std::uint64_t portal) const { return fmt::format("{}:{}", prefix_, portal); }

std::expected<bridge_wire::portal::PortalReply, bridge_core::PortalFailure> LayerPortals::run(
    std::uint64_t portal, const std::string& address, const bridge_wire::portal::PortalOp& op) {
  const std::string portal_key = key(portal);
  auto reply = hub_->run_as(portal_key, address, op, /*as_agent=*/true);
  if (reply) return std::move(*reply);
  // The failure is logged with the full key and operation name, because the reply to the bridge
  // carries just a code and the text.
  diag::debug(kTarget, "portal operation failed",
              {{"key", portal_key}, {"op", op.name()}, {"error", reply.error().message}});
  return std::unexpected(portal_failure(reply.error()));
}

bool LayerPortals::close(std::uint64_t portal) { return hub_->close(key(portal)); }

bridge_core::PortalFailure portal_failure(const portals::PortalError& error) {
  using Kind = portals::PortalError::Kind;
  using Code = bridge_wire::ErrorCode;
  // The starting value also answers for a kind that matches no case, so the code is never left
  // unset.
  Code code = Code::Conflict;
  switch (error.kind) {
    case Kind::Invalid:
      code = Code::InvalidRequest;
      break;
    case Kind::NotFound:
      code = Code::NotFound;
      break;
    case Kind::Failed:
      code = Code::Conflict;
      break;
  }
  return bridge_core::PortalFailure{code, error.message};
}

portals::Scope scope_of_profile(const std::optional<host_wire::bridge::PortalProfile>& profile,
                                const std::string& workspace) {
  using Profile = host_wire::bridge::PortalProfile;
  // This test must precede the switch, which dereferences the optional.
  if (!profile) return portals::Scope{portals::Scope::Own{}};
  switch (*profile) {
    case Profile::Portal:
      return portals::Scope{portals::Scope::Own{}};
    case Profile::Workspace:
      // The workspace name is the scope's name, so portals given the same workspace ask for the
      // same scope; the other profiles ignore it.
      return portals::Scope{portals::Scope::Named{workspace}};
    case Profile::Global:
      return portals::Scope{portals::Scope::Default{}};
  }
  return portals::Scope{portals::Scope::Own{}};
}

std::function<void(const std::string&, std::optional<host_wire::bridge::PortalProfile>, const std::string&)>
scope_setter(std::shared_ptr<portals::PortalHub> hub) {
  // The returned function holds its own shared pointer, so the hub lives at least as long as any
  // copy of it.
  return [hub = std::move(hub)](const std::string& key, std::optional<host_wire::bridge::PortalProfile> profile,
                                const std::string& workspace) {
    hub->set_scope(key, scope_of_profile(profile, workspace));
  };
}

}  // namespace korvaled::bridges

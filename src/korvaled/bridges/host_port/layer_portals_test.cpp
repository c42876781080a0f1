/*
 * Checks the pure mappings from hub error to bridge failure and from profile to scope, then the
 * key format and one refused operation against a real PortalHub. No test here needs a page to
 * open, so none depends on an installed browser.
 */
#include "korvaled/bridges/host_port/layer_portals.h"

#include <gtest/gtest.h>

#include "test_support/test_support.h"

namespace korvaled::bridges {
namespace {

namespace hw = host_wire::bridge;
using portals::PortalError;
using portals::Scope;
using Code = bridge_wire::ErrorCode;

TEST(LayerPortals, HubFailuresKeepTheirTextUnderTheBridgesCodes) {
  const std::pair<PortalError, bridge_core::PortalFailure> cases[] = {
      {PortalError::invalid("a portal is 100–8192 pixels on each side"),
       {Code::InvalidRequest, "a portal is 100–8192 pixels on each side"}},
      {PortalError::not_found("no element matches #x"), {Code::NotFound, "no element matches #x"}},
      {PortalError::failed("the page closed"), {Code::Conflict, "the page closed"}},
  };
  // Whole failures are compared, so a changed text fails as well as a changed code; the message
  // names the case that broke.
  for (const auto& [error, failure] : cases) EXPECT_EQ(portal_failure(error), failure) << error.message;
}

TEST(LayerPortals, AProfileChoosesTheBrowserContext) {
  // The workspace is passed in all four cases, which also shows that it affects the result for the
  // Workspace profile alone.
  EXPECT_EQ(scope_of_profile(std::nullopt, "w1"), Scope{Scope::Own{}});
  EXPECT_EQ(scope_of_profile(hw::PortalProfile::Portal, "w1"), Scope{Scope::Own{}});
  EXPECT_EQ(scope_of_profile(hw::PortalProfile::Workspace, "w1"), Scope{Scope::Named{"w1"}});
  EXPECT_EQ(scope_of_profile(hw::PortalProfile::Global, "w1"), Scope{Scope::Default{}});
}

// The bridge's portal numbers become the layer's peer addresses, the same
// keys the desktops' portal requests use.
TEST(LayerPortals, KeysAreTheLayersPeerAddresses) {
  test_support::TempDir temp;
  // Both paths lie inside the temporary folder and the test creates neither of them.
  auto hub = std::make_shared<portals::PortalHub>(temp.path() / "browser", temp.path() / "no-browser");
  EXPECT_EQ(LayerPortals("w1:c1", hub).key(7), "w1:c1:7");
  // The layer suffix is part of the prefix and passes through unchanged.
  EXPECT_EQ(LayerPortals("w1:c1@review", hub).key(7), "w1:c1@review:7");
  // A device operation is the caller's mistake, refused before any page opens.
  auto refused = LayerPortals("w1:c1", hub).run(7, "about:blank", bridge_wire::portal::PortalOp::Boot{});
  // This has to be an ASSERT: reading error() from a result that holds a value is undefined
  // behaviour.
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, Code::InvalidRequest);
  EXPECT_EQ(refused.error().message, "boot is not available on a browser portal");
}

}  // namespace
}  // namespace korvaled::bridges

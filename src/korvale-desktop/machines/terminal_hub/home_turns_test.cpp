// The machine as a remote hub names it to the home service's schedules: the
// same machine the relay plan names, so that the hub and the service's relay
// link keep to one schedule.
#include "korvale-desktop/machines/terminal_hub/home_turns.h"

#include <gtest/gtest.h>

namespace korvale_desktop::machines::terminal_hub {
namespace {

namespace relay = host_wire::relay;

TEST(HomeTurns, AHubNamesItsMachineAsTheRelayPlanDoes) {
  const struct {
    RemoteTarget hub;
    relay::MachineTarget plan;
  } cases[] = {
      {remote_target::Ssh{"ana@box", 2222, "korvaled"}, relay::target::Ssh{"box", "ana", 2222, "korvaled"}},
      {remote_target::Ssh{"box", std::nullopt, "korvaled"}, relay::target::Ssh{"box", std::nullopt, std::nullopt, "korvaled"}},
      {remote_target::Wsl{"Ubuntu", "korvaled"}, relay::target::Wsl{"Ubuntu", "korvaled"}},
      {remote_target::StandIn{"/opt/k/korvaled", "/tmp/far"}, relay::target::StandIn{"/opt/k/korvaled", "/tmp/far"}},
  };
  for (const auto& c : cases) EXPECT_EQ(reach_target(c.hub), c.plan) << label(c.hub);
}

// A hub without a home service to ask keeps its own back-off.
TEST(HomeTurns, NoHomeServiceAnswersNothing) {
  EXPECT_EQ(HomeTurns().step(remote_target::Ssh{"box", std::nullopt, "korvaled"}, relay::reach_op::Ask{}),
            std::nullopt);
}

}  // namespace
}  // namespace korvale_desktop::machines::terminal_hub

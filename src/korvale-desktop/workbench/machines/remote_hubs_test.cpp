// The workbench's remote hubs: one per distinct machine, each entered once
// in the census under the machine's key.
#include <gtest/gtest.h>

#include "korvale-desktop/machines/terminal_hub/remote/server_binaries.h"
#include "korvale-desktop/machines/terminal_hub/testing/hub_stage.h"
#include "korvale-desktop/testing/remote_hub_rig.h"

using korvale_desktop::machines::terminal_hub::testing::stage_of;

namespace korvale_desktop::workbench {
namespace {

namespace rt = machines::terminal_hub::remote_target;
using machines::terminal_hub::TerminalHub;

using Rig = testing::RemoteHubRig;

// Hubs are told apart by the whole target, census keys by machine alone, so several hubs can stand
// under one key.
TEST(RemoteHubs, EqualTargetsShareAHubAndEachHubIsCountedOnce) {
  Rig rig;
  const std::string server(machines::terminal_hub::kDefaultServer);
  const auto plain = rig.remote(rt::Ssh{"ana@box.invalid", std::nullopt, server});
  const auto again = rig.remote(rt::Ssh{"ana@box.invalid", std::nullopt, server});
  // An absent port and an explicit 22 are unequal targets and get separate hubs, although the
  // census writes both as ":22".
  const auto port_22 = rig.remote(rt::Ssh{"ana@box.invalid", 22, server});
  const auto other_server = rig.remote(rt::Ssh{"ana@box.invalid", 22, "/opt/k/korvaled"});
  const auto wsl = rig.remote(rt::Wsl{"Ubuntu", server});
  const auto stand_in = rig.remote(rt::StandIn{rig.dir / "no-korvaled", rig.dir / "lab"});

  EXPECT_EQ(plain.id(), again.id());
  EXPECT_NE(plain.id(), port_22.id());
  EXPECT_NE(port_22.id(), other_server.id());
  for (const auto* hub : {&plain, &port_22, &other_server, &wsl, &stand_in}) {
    EXPECT_TRUE(stage_of(*hub).remote_hub().load());
  }
  EXPECT_EQ(stand_in.service_host(), "lab (local stand-in)");
  EXPECT_FALSE(stage_of(wsl).remote().copy()->askpass);

  std::vector<std::string> keys;
  // The comparison below is in order: `again` adds no entry, and the filter skips hubs without a
  // remote side, so five keys remain for six calls.
  for (const auto& entry : rig.bench().census().counter().hubs()) {
    if (stage_of(entry.hub).remote_hub().load()) keys.push_back(entry.key);
  }
  const std::string lab = "local-stand-in:" + (rig.dir / "lab").string();
  EXPECT_EQ(keys, (std::vector<std::string>{"ssh:ana@box.invalid:22", "ssh:ana@box.invalid:22",
                                            "ssh:ana@box.invalid:22", "wsl:Ubuntu", lab}));
  const auto targets = rig.bench().census().counter().shared().targets.copy();
  // Three hubs share this key but leave one target, with the port filled in as 22 even though
  // `plain` gave none.
  EXPECT_EQ(targets.at("ssh:ana@box.invalid:22"), (crew::census::Target{crew::census::target::Ssh{"ana@box.invalid", 22}}));
  EXPECT_EQ(targets.at("wsl:Ubuntu"), (crew::census::Target{crew::census::target::Wsl{"Ubuntu"}}));
  EXPECT_FALSE(targets.contains(lab));
}

}  // namespace
}  // namespace korvale_desktop::workbench

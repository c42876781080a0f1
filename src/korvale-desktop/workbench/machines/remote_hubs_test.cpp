// The workbench's remote hubs: one per distinct machine, each entered once
// in the census under the machine's key.
#include <gtest/gtest.h>

#include "korvale-desktop/testing/workbench_rig.h"
#include "korvale-desktop/terminal_hub/server_binaries.h"
#include "test_support/test_support.h"

namespace korvale_desktop::workbench {
namespace {

using namespace std::chrono_literals;
namespace rt = terminal_hub::remote_target;
using terminal_hub::TerminalHub;

struct Rig : testing::WorkbenchRig {
  Rig() {
    terminal_hub::configure_server_dir(dir / "no-servers");
    open();
  }
  ~Rig() {
    for (auto& hub : made) hub.stop();
    terminal_hub::configure_server_dir(std::nullopt);
  }
  TerminalHub hub_for(terminal_hub::RemoteTarget target) {
    std::optional<TerminalHub> hub;
    with([&](Workbench& wb, gui::Cx<Workbench>&) { hub = wb.remote_hub(std::move(target)); });
    made.push_back(*hub);
    return *hub;
  }
  std::vector<TerminalHub> made;
};

TEST(RemoteHubs, EqualTargetsShareAHubAndEachHubIsCountedOnce) {
  Rig rig;
  const std::string server(terminal_hub::kDefaultServer);
  const auto plain = rig.hub_for(rt::Ssh{"ana@box.invalid", std::nullopt, server});
  const auto again = rig.hub_for(rt::Ssh{"ana@box.invalid", std::nullopt, server});
  const auto port_22 = rig.hub_for(rt::Ssh{"ana@box.invalid", 22, server});
  const auto other_server = rig.hub_for(rt::Ssh{"ana@box.invalid", 22, "/opt/k/korvaled"});
  const auto wsl = rig.hub_for(rt::Wsl{"Ubuntu", server});
  const auto stand_in = rig.hub_for(rt::StandIn{rig.dir / "no-korvaled", rig.dir / "lab"});

  EXPECT_EQ(plain.handle(), again.handle());
  EXPECT_NE(plain.handle(), port_22.handle());
  EXPECT_NE(port_22.handle(), other_server.handle());
  for (const auto* hub : {&plain, &port_22, &other_server, &wsl, &stand_in}) {
    EXPECT_TRUE(hub->shared().remote_hub.load());
  }
  EXPECT_EQ(stand_in.service_host(), "lab (local stand-in)");
  EXPECT_FALSE(wsl.shared().remote.copy()->askpass);

  std::vector<std::string> keys;
  for (const auto& entry : rig.bench().agents().hubs()) {
    if (entry.hub.shared().remote_hub.load()) keys.push_back(entry.key);
  }
  const std::string lab = "local-stand-in:" + (rig.dir / "lab").string();
  EXPECT_EQ(keys, (std::vector<std::string>{"ssh:ana@box.invalid:22", "ssh:ana@box.invalid:22",
                                            "ssh:ana@box.invalid:22", "wsl:Ubuntu", lab}));
  const auto targets = rig.bench().agents().shared().targets.copy();
  EXPECT_EQ(targets.at("ssh:ana@box.invalid:22"), (remembered::Target{remembered::target::Ssh{"ana@box.invalid", 22}}));
  EXPECT_EQ(targets.at("wsl:Ubuntu"), (remembered::Target{remembered::target::Wsl{"Ubuntu"}}));
  EXPECT_FALSE(targets.contains(lab));
}

// Browsing a machine that cannot be reached: while nothing is listed the
// sheet's status line says how far the machine's hub got, and the failed
// listing is joined to the link's own failure.
TEST(RemoteHubs, TheFolderBrowserOfAnUnreachableMachineTellsItsLink) {
  Rig rig;
  rig.with([](Workbench& wb, gui::Cx<Workbench>& cx) {
    wb.browse_machine(app_core::registry_ops::RemoteSpec{.host = "box.invalid", .path = "", .user = "ana"}, cx);
  });
  ASSERT_TRUE(rig.bench().browse());
  rig.made.push_back(rig.bench().browse()->hub);
  auto status = [&] {
    auto node = rig.window->find("#browse-status");
    return node ? node->name : std::string();
  };
  // The listing fails at once (the hub has no connection); the link's own
  // failure comes with the hub's first failed attempt.
  auto expected = [&]() -> std::optional<std::string> {
    const auto link = rig.bench().browse()->hub.remote_link();
    if (!rig.bench().browse()->error || !link || !link->error) return std::nullopt;
    return *rig.bench().browse()->error + ": " + *link->error;
  };
  EXPECT_TRUE(test_support::wait_until(
      [&] {
        rig.pump();
        return expected() && status() == *expected();
      },
      60s))
      << status();
  EXPECT_EQ(rig.bench().browse()->error, "the host is not connected");
}

}  // namespace
}  // namespace korvale_desktop::workbench

// Which targets share a hub, and how each names its machine.
#include "korvale-desktop/machines/terminal_hub/remote_target.h"

#include <gtest/gtest.h>

#include <unordered_map>

namespace korvale_desktop::machines::terminal_hub {
namespace {

using remote_target::Ssh;
using remote_target::StandIn;
using remote_target::Wsl;

const std::string kServer(kDefaultServer);

TEST(RemoteTarget, EqualTargetsShareOneHubAndOthersGetTheirOwn) {
  struct Case {
    const char* why;
    RemoteTarget a;
    RemoteTarget b;
    bool same;
  };
  const Case cases[] = {
      {"same destination", Ssh{"ana@box", std::nullopt, kServer}, Ssh{"ana@box", std::nullopt, kServer}, true},
      {"no port is not port 22", Ssh{"box", std::nullopt, kServer}, Ssh{"box", 22, kServer}, false},
      {"another port", Ssh{"box", 22, kServer}, Ssh{"box", 2222, kServer}, false},
      {"another server", Ssh{"box", 22, kServer}, Ssh{"box", 22, "/opt/k/korvaled"}, false},
      {"user names differ", Ssh{"ana@box", 22, kServer}, Ssh{"box", 22, kServer}, false},
      {"same distribution", Wsl{"Ubuntu", kServer}, Wsl{"Ubuntu", kServer}, true},
      {"distribution differs by case", Wsl{"Ubuntu", kServer}, Wsl{"ubuntu", kServer}, false},
      {"ssh host named like a distribution", Ssh{"Ubuntu", std::nullopt, kServer}, Wsl{"Ubuntu", kServer}, false},
      {"doubled separator", StandIn{"/opt/k/korvaled", "/tmp//lab"}, StandIn{"/opt/k/korvaled", "/tmp/lab"}, true},
      {"doubled separator in the program", StandIn{"/opt//k/korvaled", "/tmp/lab"},
       StandIn{"/opt/k/korvaled", "/tmp/lab"}, true},
      {"another state folder", StandIn{"/opt/k/korvaled", "/tmp/lab"}, StandIn{"/opt/k/korvaled", "/tmp/lab2"}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a == c.b, c.same) << c.why;
    if (c.same) {
      EXPECT_EQ(std::hash<RemoteTarget>{}(c.a), std::hash<RemoteTarget>{}(c.b)) << c.why;
    }
    std::unordered_map<RemoteTarget, int> hubs;
    hubs.try_emplace(c.a, 1);
    hubs.try_emplace(c.b, 2);
    EXPECT_EQ(hubs.size(), c.same ? 1u : 2u) << c.why;
  }
}

TEST(RemoteTarget, LabelNamesTheMachineAsTheUserKnowsIt) {
  struct Case {
    RemoteTarget target;
    std::string label;
  };
  const Case cases[] = {
      {Ssh{"ana@build-box", 2222, kServer}, "ana@build-box"},
      {Ssh{"build-box", std::nullopt, "/opt/k/korvaled"}, "build-box"},
      {Wsl{"Ubuntu-22.04", kServer}, "WSL Ubuntu-22.04"},
      {StandIn{"/opt/k/korvaled", "/tmp/lab-state"}, "lab-state (local stand-in)"},
      {StandIn{"/opt/k/korvaled", "/tmp/lab-state/"}, "lab-state (local stand-in)"},
      {StandIn{"/opt/k/korvaled", "/tmp/lab-state/."}, "lab-state (local stand-in)"},
      {StandIn{"/opt/k/korvaled", "relative"}, "relative (local stand-in)"},
      {StandIn{"/opt/k/korvaled", "/tmp/\xff" "box"}, "\xEF\xBF\xBD" "box (local stand-in)"},
      {StandIn{"/opt/k/korvaled", "/"}, "local stand-in"},
      {StandIn{"/opt/k/korvaled", "/tmp/lab/.."}, "local stand-in"},
      {StandIn{"/opt/k/korvaled", ""}, "local stand-in"},
  };
  for (const auto& c : cases) EXPECT_EQ(label(c.target), c.label);
}

}  // namespace
}  // namespace korvale_desktop::machines::terminal_hub

// A machine's terminals close only after its detach command succeeded.
#include "app_core/registry/machine_detach.h"

#include <gtest/gtest.h>

#include <vector>

namespace app_core::registry_ops {
namespace {

TEST(MachineDetach, TheCommandRunsFirstAndAFailureKeepsTheTerminals) {
  struct Case {
    const char* what;
    // Serves twice: the test's command returns it, and detach_in_order must hand back the same
    // value, error text included.
    std::expected<void, std::string> command;
    std::vector<std::string> ran;
  };
  const std::vector<Case> cases = {
      {"the command succeeds", {}, {"command", "close", "forget"}},
      {"the command fails", std::unexpected(std::string("ssh: no route")), {"command"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each step appends its name as it runs, so one comparison checks both which steps ran and in
    // what order. After the failing command the list must hold "command" alone, with neither
    // "close" nor "forget".
    std::vector<std::string> ran;
    auto done = detach_in_order({.command =
                                     [&]() {
                                       ran.push_back("command");
                                       return c.command;
                                     },
                                 .close_terminals = [&] { ran.push_back("close"); },
                                 .forget = [&] { ran.push_back("forget"); }});
    EXPECT_EQ(ran, c.ran);
    EXPECT_EQ(done, c.command);
  }
}

}  // namespace
}  // namespace app_core::registry_ops

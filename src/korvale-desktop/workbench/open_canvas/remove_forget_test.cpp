// Forgetting a removed canvas goes to the hub of the host that kept it: the
// hub of this computer for a canvas kept here (also under "localhost"),
// the machine's own hub for a canvas kept on another machine. That hub
// drops what it last pushed for the canvas and is asked to remove it, the
// machine's only while it is connected (none is left dialling for a canvas
// that went); a host that cannot answer makes the notice say where
// terminals may run, unless the canvas never reached it.
#include <gtest/gtest.h>

#include "korvale-desktop/machines/terminal_hub/remote/server_binaries.h"
#include "korvale-desktop/machines/terminal_hub/testing/hub_stage.h"
#include "korvale-desktop/testing/remote_hub_rig.h"
#include "test_support/test_support.h"

using korvale_desktop::machines::terminal_hub::testing::stage_of;

namespace korvale_desktop::workbench {
namespace {

using namespace std::chrono_literals;
namespace rt = machines::terminal_hub::remote_target;
using machines::terminal_hub::TerminalHub;

using Rig = testing::RemoteHubRig;

// A topology the hub last pushed for a layer of the canvas far:main.
void seed(const TerminalHub& hub) {
  stage_of(hub).topologies().with([](auto& topologies) {
    topologies[host_wire::bridge::LayerKey{"far", "main", "base"}] = {};
  });
}
bool seeded(const TerminalHub& hub) {
  return stage_of(hub).topologies().with([](auto& topologies) {
    return topologies.contains(host_wire::bridge::LayerKey{"far", "main", "base"});
  });
}

TEST(ForgetCanvas, TheHostThatKeptTheCanvasIsAskedAndNamedWhenItCannotAnswer) {
  struct Case {
    std::optional<std::string> remote_host;
    bool on_machine;  // the machine's hub is asked, not this computer's
    bool reached;     // the canvas once agreed a copy with its machine (its sync file)
    std::optional<std::string> notice;
  };
  const Case cases[] = {
      {std::nullopt, false, true, "Far is removed, but its terminals may still run: the terminal service did not answer"},
      {"localhost", false, true,
       "Far is removed, but its terminals on localhost may still run: the terminal service did not answer"},
      {"ana@box.invalid", true, true,
       "Far is removed, but its terminals on ana@box.invalid may still run: ana@box.invalid can't be reached now"},
      // Never reached, it ran nothing there: nothing is said of terminals.
      {"ana@box.invalid", true, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.remote_host.value_or("this computer") + (c.reached ? "" : ", never reached"));
    Rig rig;
    if (c.reached) {
      const auto document = store::StateRoot{rig.dir.path()}.workspace_document("far", "main");
      ASSERT_TRUE(document);
      test_support::write_file(std::filesystem::path(*document).replace_extension("sync"), R"({"revision":1,"document":{}})");
    }
    const TerminalHub machine = rig.remote(rt::Ssh{"ana@box.invalid", std::nullopt, std::string(machines::terminal_hub::kDefaultServer)});
    std::optional<TerminalHub> local;
    rig.with([&](Workbench& wb, gui::Cx<Workbench>&) { local = wb.hub(); });
    const TerminalHub here = *local;
    seed(machine);
    seed(here);

    model::registry::VirtualCanvas canvas;
    canvas.id = "main";
    canvas.name = "Far";
    canvas.project_root = "/srv/app";
    canvas.storage_id = "far";
    canvas.storage_canvas_id = "main";
    canvas.remote_host = c.remote_host;
    rig.with([&](Workbench& wb, gui::Cx<Workbench>& cx) { wb.forget_canvas(canvas, cx); });
    EXPECT_EQ(seeded(machine), !c.on_machine);
    EXPECT_EQ(seeded(here), c.on_machine);

    // The host's answer is read, and then no canvas uses the machine any
    // more: its hub is let go, and tries nothing more.
    std::size_t kept = 1;
    ASSERT_TRUE(test_support::wait_until(
        [&] {
          rig.t.advance(20ms);
          rig.t.run_until_parked();
          rig.with([&](Workbench& wb, gui::Cx<Workbench>&) { kept = wb.remote_machines().hubs().size(); });
          return kept == 0 && (!c.notice || rig.bench().notice().has_value());
        },
        60s));
    EXPECT_EQ(rig.bench().notice(), c.notice);
  }
}

}  // namespace
}  // namespace korvale_desktop::workbench

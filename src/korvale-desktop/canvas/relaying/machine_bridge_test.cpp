// The layer's topology reaches the bridge of every attached machine with a
// hub of its own, as seen from that machine, under the home's revision.
// The hubs have no worker: what they were handed is read from their
// records of sent topologies.
#include <gtest/gtest.h>

#include "korvale-desktop/canvas/canvas_view.h"
#include "korvale-desktop/canvas/machines/canvas_machines.h"
#include "korvale-desktop/canvas/relaying/relaying.h"
#include "korvale-desktop/canvas/view_deps.h"
#include "korvale-desktop/machines/terminal_hub/job.h"
#include "korvale-desktop/machines/terminal_hub/testing/hub_stage.h"
#include "korvale-desktop/testing/canvas_entry.h"
#include "test_support/test_support.h"

using korvale_desktop::machines::terminal_hub::testing::stage_of;

namespace korvale_desktop::canvas {
namespace {

namespace cmd = app_core::command;

std::optional<host_wire::bridge::Topology> sent_to(const machines::terminal_hub::TerminalHub& hub,
                                                   const host_wire::bridge::LayerKey& layer) {
  return stage_of(hub).topologies().with([&](auto& topologies) -> std::optional<host_wire::bridge::Topology> {
    auto it = topologies.find(layer);
    if (it == topologies.end()) return std::nullopt;
    return it->second.topology;
  });
}

TEST(MachineBridges, EachMachineHubGetsTheLayerAsSeenFromThere) {
  test_support::TempDir temp;
  auto [home, home_jobs] = machines::terminal_hub::TerminalHub::inner("/nonexistent-state", "desk-test", {});
  auto [lab, lab_jobs] = machines::terminal_hub::TerminalHub::inner("/nonexistent-state", "desk-test", {});
  const auto entry = korvale_desktop::testing::main_canvas_entry();
  auto document = fresh_document(entry, "Home");
  document.hosts.push_back(model::HostBinding{"lab", {"lab.example", std::nullopt, std::nullopt}, "/srv/app", {}});
  document.hosts.push_back(model::HostBinding{"gpu", {"gpu.example", std::nullopt, std::nullopt}, "/srv/app", {}});
  auto view =
      CanvasView::create(OpenedDocument{std::move(document), temp / "S.json", false}, entry, ViewDeps{.hub = home});
  (void)view->apply({cmd::AddNode{"Here", {0, 0, 480, 440}, model::NodeKind::Terminal}});
  (void)view->apply({cmd::AddNode{"There", {600, 0, 480, 440}, model::NodeKind::Terminal}});
  const auto here = view->document().nodes.at(0).id;
  const auto there = view->document().nodes.at(1).id;
  (void)view->apply({cmd::SetNodeHost{there, "lab"}});
  // Wired, so that lab's bridge hears of this computer's terminal too.
  (void)view->apply({cmd::Connect{here, there}});

  // "gpu" has no hub yet, and a machine served by the home hub shares its
  // bridge: neither gets a topology of its own.
  std::map<std::string, MachineSlot> slots;
  slots["lab"].hub = lab;
  slots["gpu"];
  slots["near"].hub = home;
  view->machines().set(std::move(slots));
  view->relaying().sync_bridge();

  const host_wire::bridge::LayerKey layer{entry.storage_id, entry.storage_canvas_id, "base"};
  const auto at_home = sent_to(home, layer);
  const auto at_lab = sent_to(lab, layer);
  ASSERT_TRUE(at_home);
  ASSERT_TRUE(at_lab) << "the machine's bridge was not told of the layer";
  EXPECT_EQ(at_lab->revision, at_home->revision);
  ASSERT_EQ(at_lab->agents.size(), 2u);
  // Seen from lab, its own terminal is local and this computer's is not.
  EXPECT_EQ(at_lab->agents[1].node_id, there.value);
  EXPECT_EQ(at_lab->agents[1].host, std::nullopt);
  EXPECT_EQ(at_lab->agents[0].host, "local");
  EXPECT_EQ(at_home->agents[0].host, std::nullopt);
  EXPECT_EQ(at_home->agents[1].host, "lab");
}

}  // namespace
}  // namespace korvale_desktop::canvas

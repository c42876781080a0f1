// The open canvas's part in its relaying, which the home host's relayer
// carries: the layer attended there while the view is open (stamped by the
// canvas's git stamps when it has them), told again when a machine another
// desktop drove is driven from here, handed to the background relay when
// the view is replaced and left when it goes.
#include <gtest/gtest.h>

#include "korvale-desktop/canvas/canvas_view.h"
#include "korvale-desktop/canvas/machines/canvas_machines.h"
#include "korvale-desktop/canvas/open.h"
#include "korvale-desktop/canvas/relaying/relaying.h"
#include "korvale-desktop/canvas/view_deps.h"
#include "korvale-desktop/machines/relay_keeper/background_relay.h"
#include "korvale-desktop/machines/terminal_hub/testing/hub_stage.h"
#include "korvale-desktop/testing/canvas_entry.h"
#include "korvale-desktop/testing/relay_host.h"
#include "test_support/test_support.h"

using korvale_desktop::machines::terminal_hub::testing::stage_of;

namespace korvale_desktop::canvas {
namespace {

namespace hb = host_wire::bridge;
using korvale_desktop::testing::RelayHost;

struct Rig {
  test_support::TempDir temp;
  RelayHost home;
  RelayHost lab;
  std::shared_ptr<CanvasView> view;
  // What the home host is told of the layers this desktop attends.
  std::shared_ptr<sys::Channel<hb::LayerKey>> told = std::make_shared<sys::Channel<hb::LayerKey>>();

  explicit Rig(bool closed_down = false) {
    auto entry = korvale_desktop::testing::main_canvas_entry();
    auto document = fresh_document(entry, "Home");
    model::HostBinding binding;
    binding.key = "lab";
    binding.ssh.host_alias = "lab.example";
    binding.project_root = "/srv/app";
    document.hosts = {binding};
    view = CanvasView::create(OpenedDocument{std::move(document), temp / "S.json", closed_down}, entry,
                              ViewDeps{.hub = home.hub});
    MachineSlot slot;
    slot.hub = lab.hub;
    slot.state = attach::state::Allowed{};
    view->machines().set({{"lab", slot}});
    home.link();
    lab.link();
    stage_of(home.hub).attend_tells().set(told);
    key = layer();
  }
  // The view's layer, kept past the view.
  hb::LayerKey key;
  bool attended() const {
    return stage_of(home.hub).attended().with([&](const auto& layers) { return layers.contains(key); });
  }
  hb::LayerKey layer() const { return view->layers().key(); }
  // The tells queued for the host so far.
  std::size_t tells() const {
    std::size_t n = 0;
    while (told->try_recv()) ++n;
    return n;
  }
};

TEST(CanvasRelay, TheOpenCanvasAttendsItsLayerAtHomeAndTellsOnlyWhatChanged) {
  Rig rig;
  EXPECT_FALSE(rig.attended());
  rig.view->relaying().attend();
  EXPECT_TRUE(rig.attended());
  // Without git sync its crossings go unstamped.
  EXPECT_EQ(stage_of(rig.home.hub).attended().with([&](const auto& layers) { return layers.at(rig.layer()); }),
            nullptr);
  EXPECT_EQ(rig.tells(), 1u);
  for (int beat = 0; beat < 5; ++beat) rig.view->relaying().attend();
  EXPECT_EQ(rig.tells(), 0u) << "nothing changed";

  // The view goes without a successor: the layer goes back to the host.
  rig.view.reset();
  EXPECT_FALSE(stage_of(rig.home.hub).attended().with([](const auto& layers) { return !layers.empty(); }));
  EXPECT_EQ(rig.tells(), 1u);
}

TEST(CanvasRelay, AMachineDrivenFromHereAgainIsToldToTheHomeHost) {
  Rig rig;
  rig.view->relaying().attend();
  (void)rig.tells();
  rig.lab.link(true, true);
  stage_of(rig.lab.hub).remote_hub().store(true);
  rig.view->relaying().offer_take_over();
  EXPECT_EQ(rig.tells(), 0u);
  rig.lab.link(true, false);
  rig.view->relaying().offer_take_over();
  EXPECT_EQ(rig.tells(), 1u) << "the relayer tries the machine again at once";
  rig.view->relaying().offer_take_over();
  EXPECT_EQ(rig.tells(), 0u);
}

TEST(CanvasRelay, AClosedDownCanvasAttendsNothingAndLeavesNoRelayBehind) {
  Rig rig(true);
  rig.view->relaying().attend();
  EXPECT_FALSE(rig.attended());
  EXPECT_FALSE(rig.view->relaying().take_background_relay());
}

TEST(CanvasRelay, AReplacedViewLeavesItsLayerAttendedToTheBackgroundRelay) {
  Rig rig;
  rig.view->relaying().attend();
  auto relay = rig.view->relaying().take_background_relay();
  ASSERT_TRUE(relay);
  EXPECT_EQ(relay->key, rig.layer());
  EXPECT_EQ(relay->canvas, "S:main");
  ASSERT_EQ(relay->hubs.size(), 1u);
  EXPECT_EQ(relay->hubs.begin()->first, "lab");
  EXPECT_TRUE(rig.view->machines().slots().empty()) << "the machines went with it";
  rig.view.reset();
  EXPECT_TRUE(rig.attended()) << "the view's going leaves it to the background relay";
  EXPECT_TRUE(relay->tick(1000));
  EXPECT_TRUE(rig.attended());
}

}  // namespace
}  // namespace korvale_desktop::canvas

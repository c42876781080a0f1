// The open canvas's own relaying, over hubs whose hosts the test plays:
// the lease renewed at every heartbeat, one pass at a time while a machine
// is linked, its crossings audited, and the topology pushed again when
// items were left waiting.
#include <gtest/gtest.h>

#include "korvale-desktop/canvas/background/background_work.h"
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
namespace reply = machines::terminal_hub::relay_reply;
using korvale_desktop::testing::RelayHost;

RelayHost::Rule outbox_once(std::string id, std::string to) {
  auto given = std::make_shared<bool>(false);
  return [given, id, to](const machines::terminal_hub::RelayCall& call) -> RelayHost::Reply {
    if (std::holds_alternative<machines::terminal_hub::relay_call::Outbox>(call) && !std::exchange(*given, true)) {
      hb::OutboxItem item;
      item.id = id;
      item.to_host = to;
      item.body = hb::forwarded::Task{};
      return machines::terminal_hub::RelayReply{reply::Items{{item}}};
    }
    return RelayHost::standard(call);
  };
}

struct Rig {
  test_support::TempDir temp;
  RelayHost home;
  RelayHost lab;
  std::shared_ptr<std::vector<std::string>> audited = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<CanvasView> view;

  explicit Rig(bool closed_down = false) {
    auto entry = korvale_desktop::testing::main_canvas_entry();
    auto document = fresh_document(entry, "Home");
    model::HostBinding binding;
    binding.key = "lab";
    binding.ssh.host_alias = "lab.example";
    binding.project_root = "/srv/app";
    document.hosts = {binding};
    view = CanvasView::create(OpenedDocument{std::move(document), temp / "S.json", closed_down}, entry,
                              ViewDeps{.hub = home.hub, .audit = [audited = audited](audit::Action action) {
                                         audited->push_back(action.to_json());
                                       }});
    MachineSlot slot;
    slot.hub = lab.hub;
    slot.state = attach::state::Allowed{};
    view->machines().set({{"lab", slot}});
    home.link();
    lab.link();
  }
  // The pass's result, back on the view.
  void settle() {
    while (!view->background().drain()) std::this_thread::yield();
  }
};

TEST(CanvasRelay, OnePassAtATimeWhileAMachineIsLinkedItsCrossingsAudited) {
  Rig rig;
  rig.home.answer(outbox_once("t1", "lab"));
  rig.lab.hold();
  rig.view->relaying().relay_tick();
  rig.lab.wait_for("forward t1");
  rig.view->relaying().relay_tick();  // the pass still waits on the machine
  rig.lab.release();
  rig.settle();
  EXPECT_EQ(rig.home.count("outbox"), 1u) << "no second pass while the first ran";
  EXPECT_EQ(rig.home.count("ack t1"), 1u);
  EXPECT_EQ(*rig.audited, std::vector<std::string>{
                              R"({"kind":"cross_host_task","canvas":"S:main","task":"t1","from_host":"local","to_host":"lab","result":false,"by":"desktop"})"});

  rig.view->relaying().relay_tick();
  rig.home.wait_for("outbox", 2);
  rig.settle();
  EXPECT_EQ(rig.lab.count("forward t1"), 1u) << "delivered once";
}

TEST(CanvasRelay, ConnectingMachinesKeepTheLeaseWithoutAPass) {
  Rig rig;
  rig.lab.set_state(machines::terminal_hub::hub_state::Starting{});
  rig.view->relaying().relay_tick();
  rig.home.wait_for("claim");
  EXPECT_EQ(rig.home.count("outbox"), 0u);
  EXPECT_TRUE(rig.lab.calls().empty());
}

TEST(CanvasRelay, APassThatLeavesItemsWaitingPushesTheTopologyAgain) {
  Rig rig;
  rig.view->relaying().sync_bridge();
  const auto revision = [&] {
    return stage_of(rig.home.hub).topologies().with([&](auto& topologies) {
      return topologies.at(rig.view->layers().key()).topology.revision;
    });
  };
  const std::uint64_t before = revision();
  rig.home.answer(outbox_once("t1", "lab"));
  rig.lab.answer([](const machines::terminal_hub::RelayCall& call) -> RelayHost::Reply {
    if (std::holds_alternative<machines::terminal_hub::relay_call::Forward>(call)) {
      return machines::terminal_hub::RelayReply{reply::Forwarded{hb::outcome::Retry{"busy"}}};
    }
    return RelayHost::standard(call);
  });
  rig.view->relaying().relay_tick();
  rig.settle();
  EXPECT_GT(revision(), before);
  EXPECT_TRUE(rig.audited->empty()) << "nothing crossed";
}

TEST(CanvasRelay, AClosedDownCanvasNeitherRelaysNorLeavesARelayBehind) {
  Rig rig(true);
  rig.view->relaying().relay_tick();
  EXPECT_FALSE(rig.view->relaying().relay_lease_port());
  EXPECT_FALSE(rig.view->relaying().take_background_relay());
}

TEST(CanvasRelay, AReplacedViewLeavesItsRelayingBehind) {
  Rig rig;
  rig.view->relaying().sync_bridge();
  ASSERT_TRUE(rig.view->relaying().relay_lease_port());
  auto relay = rig.view->relaying().take_background_relay();
  ASSERT_TRUE(relay);
  EXPECT_EQ(relay->key, rig.view->layers().key());
  EXPECT_EQ(relay->canvas, "S:main");
  ASSERT_EQ(relay->hubs.size(), 1u);
  EXPECT_EQ(relay->hubs.begin()->first, "lab");
  ASSERT_EQ(relay->topologies.size(), 1u) << "the machine's own bridge";
  EXPECT_TRUE(relay->topology);
  EXPECT_TRUE(rig.view->machines().slots().empty()) << "the machines went with it";
  EXPECT_TRUE(relay->tick(1000));
  rig.home.wait_for("claim");
}

}  // namespace
}  // namespace korvale_desktop::canvas

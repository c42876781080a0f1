// A canvas that relays on after its view gave way, over hubs whose hosts
// the test plays: when it renews its lease, runs passes, pushes its
// topologies again, and gives up.
#include "korvale-desktop/machines/relay_keeper/background_relay.h"

#include <gtest/gtest.h>

#include "korvale-desktop/machines/terminal_hub/hub_inner.h"
#include "korvale-desktop/testing/relay_host.h"

namespace korvale_desktop::machines::relay_keeper {
namespace {

using namespace std::chrono_literals;
namespace hb = host_wire::bridge;
using korvale_desktop::testing::RelayHost;
using Clock = BackgroundRelay::Clock;

const hb::LayerKey kLayer{"w", "c", "base"};

struct Rig {
  RelayHost home;
  RelayHost lab;
  Clock::time_point start = Clock::now();
  BackgroundRelay relay{.key = kLayer,
                        .canvas = "w:c",
                        .last_linked = start,
                        .home = home.hub,
                        .backoff = std::make_shared<RelayState>(),
                        .hubs = {{"lab", lab.hub}}};
  Rig() { home.link(); }
  // A pass a host holds back is let go before the relay waits for it.
  ~Rig() {
    home.release();
    lab.release();
  }
};

std::uint64_t pushed_revision(const RelayHost& host) {
  return host.hub.shared().topologies.with([](auto& topologies) { return topologies.at(kLayer).topology.revision; });
}

TEST(BackgroundRelay, AConnectingMachineKeepsTheLeaseWithoutAPass) {
  Rig rig;
  rig.lab.set_state(terminal_hub::hub_state::Starting{});
  EXPECT_TRUE(rig.relay.lease_port(rig.start));
  EXPECT_TRUE(rig.relay.tick(1000, rig.start));
  rig.home.wait_for("claim");
  EXPECT_EQ(rig.home.count("outbox"), 0u);
  EXPECT_TRUE(rig.lab.calls().empty());
}

TEST(BackgroundRelay, MachinesOutOfReachForTwoMinutesEndIt) {
  struct Case {
    std::string name;
    std::chrono::seconds since_linked;
    bool kept;
  };
  const std::vector<Case> cases{
      {"last linked 119 s ago", 119s, true},
      {"last linked 120 s ago", 120s, false},
      {"last linked ahead of now", -5s, true},
  };
  for (const auto& c : cases) {
    Rig rig;
    rig.lab.set_state(terminal_hub::hub_state::Failed{"refused"});
    const auto now = rig.start + c.since_linked;
    EXPECT_EQ(rig.relay.lease_port(now).has_value(), c.kept) << c.name;
    EXPECT_EQ(rig.relay.tick(1000, now), c.kept) << c.name;
    if (c.kept) rig.home.wait_for("claim");
  }
  // A machine connected but driven by another desktop is out of reach too.
  Rig driven;
  driven.lab.link(true, true);
  EXPECT_FALSE(driven.relay.tick(1000, driven.start + 121s));
}

TEST(BackgroundRelay, WithTheHomeHostAwayItWaitsWithoutRenewing) {
  Rig rig;
  rig.home.set_state(terminal_hub::hub_state::Failed{"the service stopped"});
  rig.lab.set_state(terminal_hub::hub_state::Failed{"refused"});
  EXPECT_FALSE(rig.relay.lease_port(rig.start + 1h));
  EXPECT_TRUE(rig.relay.tick(1000, rig.start + 1h));
  EXPECT_TRUE(rig.home.calls().empty());

  Rig none;
  none.relay.hubs.clear();
  EXPECT_FALSE(none.relay.tick(1000, none.start)) << "no machines to relay with";
}

// A host's word that comes while a pass runs (a git run that held an item
// ended, a far agent wrote one) gets a pass of its own right after it, not
// at the next heartbeat.
TEST(BackgroundRelay, AWordWhileAPassRunsGetsAPassRightAfterIt) {
  Rig rig;
  rig.lab.link();
  rig.home.hold();
  ASSERT_TRUE(rig.relay.tick(1000, rig.start));
  // The lease's claim and the pass's, in either order: only then has the
  // pass begun, and it waits on the home host. A word that came before the
  // pass began is the pass's own to carry.
  rig.home.wait_for("claim", 2);
  rig.lab.hub.tell_outbox_news(kLayer);
  rig.relay.carry_told(rig.start);
  rig.home.release();
  rig.lab.wait_for("outbox", 2);
}

TEST(BackgroundRelay, APassThatLeavesItemsWaitingHasTheTopologiesPushedAgain) {
  Rig rig;
  rig.lab.link();
  rig.relay.topology = hb::Topology{.layer = kLayer};
  rig.relay.topologies = {{rig.lab.hub, hb::Topology{.layer = kLayer}}};
  rig.relay.revision = 5;
  rig.home.answer([](const terminal_hub::RelayCall& call) -> RelayHost::Reply {
    if (std::holds_alternative<terminal_hub::relay_call::Outbox>(call)) {
      hb::OutboxItem item;
      item.id = "t1";
      item.to_host = "lab";
      item.body = hb::forwarded::Task{};
      return terminal_hub::RelayReply{terminal_hub::relay_reply::Items{{item}}};
    }
    return RelayHost::standard(call);
  });
  rig.lab.answer([](const terminal_hub::RelayCall& call) -> RelayHost::Reply {
    if (std::holds_alternative<terminal_hub::relay_call::Forward>(call)) {
      return terminal_hub::RelayReply{terminal_hub::relay_reply::Forwarded{hb::outcome::Retry{"busy"}}};
    }
    return RelayHost::standard(call);
  });

  ASSERT_TRUE(rig.relay.tick(1000, rig.start));
  rig.lab.wait_for("forward t1");
  while (!rig.relay.resync->load()) std::this_thread::yield();
  // The pass this tick offers leaves t1 waiting too (still backing off):
  // the home host keeps it at its claim so it cannot raise the flag again
  // before it is read below.
  rig.home.hold();
  const std::uint64_t now_ms = 1'700'000'000'000;
  EXPECT_TRUE(rig.relay.tick(now_ms, rig.start + 1s));
  EXPECT_FALSE(rig.relay.resync->load());
  EXPECT_EQ(rig.relay.revision, now_ms) << "at least the clock";
  EXPECT_EQ(pushed_revision(rig.home), now_ms);
  EXPECT_EQ(pushed_revision(rig.lab), now_ms);
}

}  // namespace
}  // namespace korvale_desktop::machines::relay_keeper

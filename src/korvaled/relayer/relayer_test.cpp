#include "korvaled/relayer/relayer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "bridge_net/endpoint_name.h"
#include "korvaled/attendance/relay_attendance.h"

namespace korvaled::relayer {
namespace {

namespace hr = host_wire::relay;
namespace target = hr::target;
using namespace std::chrono_literals;

// This service's bridges as the relayer sees them: stored plans and
// topologies, empty outboxes, and what the relayer wrote back.
class FakeBridges final : public LayerBridges {
 public:
  std::vector<Plan> stored;
  std::optional<hb::Topology> topology;
  std::vector<std::string> audit;
  std::map<std::string, std::optional<std::string>> notes;
  std::vector<hb::OutboxItem> items;
  std::set<std::string> awaiting;

  std::vector<Plan> plans() override { return stored; }
  std::optional<hb::Topology> stored_topology(const hb::LayerKey&) override { return topology; }
  std::expected<std::vector<hb::OutboxItem>, bridges::Error> outbox(const hb::LayerKey&) override { return items; }
  std::set<std::string> awaited(const hb::LayerKey&) override { return awaiting; }
  std::expected<hb::ForwardOutcome, bridges::Error> forward(const hb::LayerKey&, const std::string&,
                                                            const hb::OutboxItem&) override {
    return hb::outcome::Accepted{};
  }
  std::expected<void, bridges::Error> forward_ack(const hb::LayerKey&, const std::string&) override { return {}; }
  std::expected<void, bridges::Error> forward_reject(const hb::LayerKey&, const std::string&,
                                                     const std::string&) override {
    return {};
  }
  void set_machine_note(const hb::LayerKey&, const std::string& machine, std::optional<std::string> note) override {
    notes[machine] = std::move(note);
  }
  void record(const audit::Action& action) override { audit.push_back(action.to_json()); }
};

const hb::LayerKey kLayer{"w", "c", "base"};

hr::PlannedMachine machine(std::string key, hr::MachineTarget where, bool unattended = true,
                           hr::MachineReadiness state = hr::readiness::Ready{}) {
  hr::PlannedMachine m;
  m.key = std::move(key);
  m.target = std::move(where);
  m.state = std::move(state);
  m.topology.layer = kLayer;
  m.topology.revision = 3;
  m.unattended = unattended;
  return m;
}

hr::MachineTarget ssh(std::string host) { return target::Ssh{std::move(host), std::nullopt, std::nullopt, "korvaled"}; }

hb::Topology with_agents_on(std::vector<std::string> hosts, std::uint64_t revision = 3) {
  hb::Topology t;
  t.layer = kLayer;
  t.revision = revision;
  std::uint64_t node = 1;
  for (auto& host : hosts) t.agents.push_back({node++, "agent", {}, {}, false, std::move(host)});
  return t;
}

struct Harness {
  std::shared_ptr<FakeBridges> bridges = std::make_shared<FakeBridges>();
  std::shared_ptr<server::relay_lease::RelayLeases> leases = std::make_shared<server::relay_lease::RelayLeases>();
  std::shared_ptr<std::atomic<int>> connects = std::make_shared<std::atomic<int>>(0);
  // While true, connection attempts wait before they fail: a try under way
  // the test can look at.
  std::shared_ptr<std::atomic<bool>> hold = std::make_shared<std::atomic<bool>>(false);
  Clock::time_point mono = Clock::now();
  WallClock::time_point wall = WallClock::now();
  entitlement::managed::Loaded managed;
  std::shared_ptr<attendance::RelayAttendance> attendance = std::make_shared<attendance::RelayAttendance>();
  std::unique_ptr<Relayer> relayer;

  Relayer& make() {
    Deps deps;
    deps.bridges = bridges;
    deps.leases = leases;
    deps.attendance = attendance;
    auto count = connects;
    deps.connect = [count, hold = hold](sys::Command, const std::string&, const host_client::remote::ConnectOpts&)
        -> std::expected<host_client::remote::RemoteSession, host_client::client::ClientError> {
      ++*count;
      while (hold->load()) std::this_thread::sleep_for(5ms);
      return std::unexpected(host_client::client::ClientError::host("ssh: connect to host gpu port 22: Connection refused"));
    };
    relayer = std::make_unique<Relayer>(std::move(deps), managed, mono, wall);
    return *relayer;
  }
  void tick(Clock::duration step = 500ms) {
    mono += step;
    wall += std::chrono::duration_cast<WallClock::duration>(step);
    relayer->tick(mono, wall);
  }
  void plan(std::vector<hr::PlannedMachine> machines, std::uint64_t last_revision = 3) {
    bridges->stored = {Plan{kLayer, hr::RelayPlan{"desk-a", last_revision, std::move(machines)}}};
  }
  // Waits for the link threads to store their outcome.
  void settle(const LinkKey& key) {
    for (int i = 0; i < 500; ++i) {
      const Link* l = relayer->link(key);
      if (l != nullptr) {
        std::lock_guard lock(l->slot->mutex);
        if (!std::holds_alternative<slot::Waking>(l->slot->state)) return;
      }
      std::this_thread::sleep_for(10ms);
    }
  }
};

TEST(Relayer, ReasonsForNotRelayingWithAPlannedMachine) {
  Harness h;
  Relayer& r = h.make();
  const auto on_gpu = with_agents_on({"gpu"}, 3);
  const struct {
    const char* name;
    hr::PlannedMachine machine;
    std::optional<hb::Topology> topology;
    std::uint64_t last_revision;
    std::optional<std::string> why;
    bool had_agents = false;
    bool attended = false;
  } cases[] = {
      {"eligible", machine("gpu", ssh("gpu")), on_gpu, 3, std::nullopt},
      {"paused", machine("gpu", ssh("gpu"), true, hr::readiness::Paused{"signed out"}), on_gpu, 3, "signed out"},
      {"broken", machine("gpu", ssh("gpu"), true, hr::readiness::Broken{"bad binding"}), on_gpu, 3, "bad binding"},
      {"attended only", machine("gpu", ssh("gpu"), false), on_gpu, 3, "Relaying while Korvale is closed is off for gpu"},
      {"attended only, and attended", machine("gpu", ssh("gpu"), false), on_gpu, 3, std::nullopt, false, true},
      {"paused, and attended", machine("gpu", ssh("gpu"), false, hr::readiness::Paused{"signed out"}), on_gpu, 3,
       "signed out", false, true},
      {"stand-in", machine("gpu", target::StandIn{"/bin/k", "/tmp/s"}), on_gpu, 3,
       "a stand-in machine is for debug builds only"},
      {"no agents yet", machine("lab", ssh("lab")), on_gpu, 3, "no agents on lab yet"},
      {"newer canvas without it", machine("lab", ssh("lab")), with_agents_on({"gpu"}, 9), 3,
       "lab is not on this canvas any more", true},
      {"no stored canvas", machine("lab", ssh("lab")), std::nullopt, 3, "lab is not on this canvas any more", true},
      // Just attached: the plan names the machine before the canvas has
      // agents there, and the canvas may already be newer than the plan.
      {"attached, canvas newer", machine("lab", ssh("lab")), with_agents_on({"gpu"}, 9), 3, "no agents on lab yet"},
      {"attached, no stored canvas", machine("lab", ssh("lab")), std::nullopt, 3, "no agents on lab yet"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(r.reason(c.machine, c.topology, c.last_revision, c.had_agents, c.attended), c.why);
  }
}

TEST(Relayer, AnUnreadableManagedPolicyRefusesEveryMachineFirst) {
  Harness h;
  h.managed.problem = "managed-policy.json is not valid JSON";
  Relayer& r = h.make();
  EXPECT_EQ(r.reason(machine("gpu", target::Ssh{"gpu", "me", 22, "korvaled"}, true, hr::readiness::Paused{"x"}),
                     with_agents_on({"gpu"}), 3),
            "me@gpu:22 can't be relayed: managed-policy.json is not valid JSON");
}

TEST(Relayer, TheOrganisationsHostListRefusesByTheBareHost) {
  Harness h;
  entitlement::OrgPolicy policy;
  policy.remote_hosts = std::vector<std::string>{"gpu"};
  h.managed.policy = policy;
  Relayer& r = h.make();
  EXPECT_EQ(r.reason(machine("gpu", target::Ssh{"gpu", "me", 2222, "korvaled"}), with_agents_on({"gpu"}), 3),
            std::nullopt);
  EXPECT_EQ(r.reason(machine("lab", ssh("lab")), with_agents_on({"lab"}), 3),
            "Your organisation does not allow working on lab");
  EXPECT_EQ(r.reason(machine("u", target::Wsl{"Ubuntu", "korvaled"}), with_agents_on({"u"}), 3),
            "Your organisation does not allow working on wsl:Ubuntu");
}

TEST(Relayer, ARefusalIsAuditedOnceUntilItsReasonChanges) {
  Harness h;
  h.make();
  h.bridges->topology = with_agents_on({"gpu"});
  h.plan({machine("gpu", ssh("gpu"), true, hr::readiness::Paused{"asleep"})});
  h.tick();
  h.tick();
  h.tick();
  EXPECT_EQ(h.bridges->audit, std::vector<std::string>{R"({"kind":"remote_host_refused","host":"gpu","reason":"asleep"})"});
  EXPECT_EQ(h.relayer->link_count(), 0u);
  h.plan({machine("gpu", ssh("gpu"), true, hr::readiness::Paused{"signed out"})});
  h.tick();
  ASSERT_EQ(h.bridges->audit.size(), 2u);
  EXPECT_EQ(h.bridges->audit[1], R"({"kind":"remote_host_refused","host":"gpu","reason":"signed out"})");
  // Eligible again: the entry clears, nothing is written.
  h.plan({machine("gpu", ssh("gpu"))});
  h.tick();
  EXPECT_EQ(h.bridges->audit.size(), 2u);
}

TEST(Relayer, AnUnreachableMachineGetsItsReasonAsANoteAndIsRetriedLater) {
  Harness h;
  h.make();
  h.bridges->topology = with_agents_on({"gpu"});
  h.plan({machine("gpu", ssh("gpu"))});
  const LinkKey key{"desk-a", ssh("gpu")};
  h.tick(100ms);
  h.settle(key);
  EXPECT_EQ(*h.connects, 1);
  h.tick(100ms);
  EXPECT_EQ(h.bridges->notes.at("gpu"), "gpu can't be reached now");
  // Retried once its first half second has passed, not before.
  h.tick(100ms);
  h.settle(key);
  EXPECT_EQ(*h.connects, 1);
  h.tick(2s);
  h.settle(key);
  EXPECT_EQ(*h.connects, 2);

  // A desktop that relays the layer takes over: the service's note goes.
  const std::string endpoint = bridge_net::endpoint_name("w", "c", "base");
  h.leases->claim(endpoint, 7, true, "desk-a", h.mono + 500ms);
  h.tick();
  EXPECT_EQ(h.bridges->notes.at("gpu"), std::nullopt);
}

// A machine whose relaying while Korvale is closed is off is relayed with
// while a desktop attends the layer (its canvas is open there), and its
// agents' senders are told why while none does.
TEST(Relayer, AMachineRelayedOnlyWhileKorvaleIsOpenIsRelayedWhileADesktopAttendsTheLayer) {
  Harness h;
  h.make();
  h.bridges->topology = with_agents_on({"gpu"});
  h.plan({machine("gpu", ssh("gpu"), false)});
  h.tick();
  EXPECT_EQ(h.relayer->link_count(), 0u);
  EXPECT_EQ(h.bridges->notes.at("gpu"), "Relaying while Korvale is closed is off for gpu");

  h.attendance->attend(7, kLayer, true, false, nullptr);
  h.tick();
  h.settle({"desk-a", ssh("gpu")});
  EXPECT_EQ(h.relayer->link_count(), 1u);
  EXPECT_EQ(*h.connects, 1);
  h.tick(1ms);
  EXPECT_EQ(h.bridges->notes.at("gpu"), "gpu can't be reached now");

  // The desktop went: its machine is not relayed with, and says why again.
  h.attendance->release(7);
  h.tick(1ms);
  EXPECT_EQ(h.bridges->notes.at("gpu"), "Relaying while Korvale is closed is off for gpu");
}

TEST(Relayer, TwoMachinesOnOneTargetShareOneLink) {
  Harness h;
  h.make();
  h.bridges->topology = with_agents_on({"gpu", "gpu-2"});
  h.plan({machine("gpu", ssh("gpu")), machine("gpu-2", ssh("gpu"))});
  h.tick(100ms);
  h.settle({"desk-a", ssh("gpu")});
  // Before its retry is due.
  h.tick(100ms);
  EXPECT_EQ(h.relayer->link_count(), 1u);
  EXPECT_EQ(*h.connects, 1);
  EXPECT_EQ(h.bridges->notes.at("gpu"), "gpu can't be reached now");
  EXPECT_EQ(h.bridges->notes.at("gpu-2"), "gpu can't be reached now");
}

TEST(Relayer, LinksUnplannedForTwoMinutesAreRemoved) {
  Harness h;
  h.make();
  h.bridges->topology = with_agents_on({"gpu"});
  h.plan({machine("gpu", ssh("gpu"))});
  hb::OutboxItem item;
  item.id = "task-1";
  item.to_host = "gpu";
  h.bridges->items = {item};
  h.tick();
  h.settle({"desk-a", ssh("gpu")});
  h.bridges->stored.clear();
  h.tick(119s);
  EXPECT_EQ(h.relayer->link_count(), 1u);
  h.tick(1s);
  EXPECT_EQ(h.relayer->link_count(), 0u);
}

// A machine whose agents may send a task at any moment is never given up
// on: its link, lost or never up yet, is kept and, while the way to it is
// closed, tried about a second apart for as long as a plan relays with the
// machine, and goes only once none does.
TEST(Relayer, ALinkThatCannotBeMadeIsKeptAndTriedAboutASecondApartWhileTheMachineIsRelayed) {
  Harness h;
  h.make();
  h.bridges->topology = with_agents_on({"gpu"});
  h.plan({machine("gpu", ssh("gpu"))});
  const LinkKey key{"desk-a", ssh("gpu")};
  h.tick();
  h.settle(key);
  // Ten minutes of passes a second apart: never closed, never looked in on
  // later, tried at each pass.
  for (int i = 0; i < 600; ++i) {
    h.tick(1s);
    h.settle(key);
    ASSERT_EQ(h.relayer->link_count(), 1u) << "after " << i + 1 << " s";
  }
  EXPECT_GE(*h.connects, 590);
  {
    std::lock_guard lock(h.relayer->link(key)->slot->mutex);
    const auto* d = std::get_if<slot::Down>(&h.relayer->link(key)->slot->state);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->delay, Clock::duration(host_client::Redial::kClosedEvery));
  }
  h.bridges->stored.clear();
  h.tick(kIdleLink);
  EXPECT_EQ(h.relayer->link_count(), 0u);
}

// A desktop names its machine's server "~/.korvale/bin/…" until its hub has
// installed it there, then by its absolute path: the one link made for the
// machine serves both plans, and no second connection is made for the new
// spelling.
TEST(Relayer, APlanThatSpellsTheServerPathAnotherWayKeepsTheOneLink) {
  Harness h;
  h.make();
  h.bridges->topology = with_agents_on({"gpu"});
  const hr::MachineTarget short_path = target::Ssh{"gpu", std::nullopt, std::nullopt, "~/.korvale/bin/korvale-server-9"};
  const hr::MachineTarget full_path =
      target::Ssh{"gpu", std::nullopt, std::nullopt, "/home/me/.korvale/bin/korvale-server-9"};
  h.plan({machine("gpu", full_path)});
  h.tick();
  h.settle({"desk-a", full_path});
  ASSERT_EQ(h.relayer->link_count(), 1u);
  const int made = *h.connects;
  h.plan({machine("gpu", short_path)});
  h.tick(1ms);
  h.settle({"desk-a", short_path});
  EXPECT_EQ(h.relayer->link_count(), 1u);
  EXPECT_EQ(*h.connects, made) << "a second connection for the same machine";
  EXPECT_EQ(h.relayer->link({"desk-a", short_path}), h.relayer->link({"desk-a", full_path}));
}

// A machine that cannot be reached keeps its reason on the layer's bridge
// while it is tried again: the note does not go at each try and come back
// at its failure, so an agent waiting on a task for it hears of it once.
TEST(Relayer, AMachinesReasonStandsWhileItIsTriedAgain) {
  Harness h;
  h.make();
  h.bridges->topology = with_agents_on({"gpu"});
  h.plan({machine("gpu", ssh("gpu"))});
  const LinkKey key{"desk-a", ssh("gpu")};
  h.tick();
  h.settle(key);
  h.tick(1ms);
  h.settle(key);
  ASSERT_EQ(h.bridges->notes["gpu"], "gpu can't be reached now");
  h.hold->store(true);
  h.tick(5s);  // the next try is due, and under way
  {
    std::lock_guard lock(h.relayer->link(key)->slot->mutex);
    EXPECT_TRUE(std::holds_alternative<slot::Waking>(h.relayer->link(key)->slot->state));
  }
  EXPECT_EQ(h.bridges->notes["gpu"], "gpu can't be reached now");
  h.hold->store(false);
  h.settle(key);
}

// While a desktop relays the layer the service's links stay as they are:
// kept, and not tried, so that no connection is made for nothing and the
// service goes on with them once the desktop lets go.
TEST(Relayer, WhileADesktopRelaysTheLayerItsLinksAreKeptAndNotTried) {
  Harness h;
  h.make();
  h.bridges->topology = with_agents_on({"gpu"});
  h.plan({machine("gpu", ssh("gpu"))});
  const LinkKey key{"desk-a", ssh("gpu")};
  h.tick();
  h.settle(key);
  const int before = *h.connects;
  const std::string endpoint = bridge_net::endpoint_name("w", "c", "base");
  for (int i = 0; i < 300; ++i) {
    h.leases->claim(endpoint, 7, true, "desk-a", h.mono + 500ms);
    h.tick(1s);
  }
  EXPECT_EQ(h.relayer->link_count(), 1u);
  EXPECT_EQ(*h.connects, before);
  // The desktop's claim lapses: the service relays with the same link.
  h.tick(10s);
  h.settle(key);
  EXPECT_EQ(h.relayer->link_count(), 1u);
  EXPECT_EQ(*h.connects, before + 1);
}

TEST(Relayer, AWallClockThatJumpsAheadDropsEveryLink) {
  Harness h;
  h.make();
  h.bridges->topology = with_agents_on({"gpu"});
  h.plan({machine("gpu", ssh("gpu"))});
  h.tick();
  h.settle({"desk-a", ssh("gpu")});
  h.bridges->stored.clear();
  // Set back: nothing dropped.
  h.wall -= 1h;
  h.tick();
  EXPECT_EQ(h.relayer->link_count(), 1u);
  h.wall += 31s;
  h.tick();
  EXPECT_EQ(h.relayer->link_count(), 0u);
}

}  // namespace
}  // namespace korvaled::relayer

// A canvas carried on after its view gave way, over hubs whose state the
// test sets: it keeps its layer attended at the home host while its
// machines are in reach (or were not long ago), then leaves it.
#include "korvale-desktop/machines/relay_keeper/background_relay.h"

#include <gtest/gtest.h>

#include "korvale-desktop/machines/terminal_hub/job.h"
#include "korvale-desktop/machines/terminal_hub/testing/hub_stage.h"

namespace korvale_desktop::machines::relay_keeper {
namespace {

using namespace std::chrono_literals;
namespace hb = host_wire::bridge;
using terminal_hub::TerminalHub;
using terminal_hub::testing::stage_of;
using Clock = BackgroundRelay::Clock;

const hb::LayerKey kLayer{"w", "c", "base"};

// Only the hub is kept of what `inner` gives back; no host stands behind it, so its state is
// whatever a test sets.
TerminalHub hub() { return TerminalHub::inner("/nonexistent-state", "desk-test", {}).first; }

bool attended(const TerminalHub& home) {
  return stage_of(home).attended().with([](const auto& layers) { return layers.contains(kLayer); });
}

// The members are built in this order because `relay` takes its hubs and its start time from the
// ones above it. The relay holds its own copies of `home` and `lab`, yet the tests steer it by
// setting the state of these two, so a copied hub has to share its state with the one it came
// from.
struct Rig {
  TerminalHub home = hub();
  TerminalHub lab = hub();
  Clock::time_point start = Clock::now();
  BackgroundRelay relay{.key = kLayer, .canvas = "w:c", .last_linked = start, .home = home, .hubs = {{"lab", lab}}};
  Rig() { stage_of(home).state().set(terminal_hub::hub_state::Connected{}); }
};

TEST(BackgroundRelay, WhileAMachineIsInReachTheLayerIsAttendedAtHome) {
  // A hub that is still starting counts as in reach, just like a connected one.
  for (const terminal_hub::HubState& lab : std::vector<terminal_hub::HubState>{
           terminal_hub::hub_state::Connected{}, terminal_hub::hub_state::Starting{}}) {
    Rig rig;
    stage_of(rig.lab).state().set(lab);
    // An hour is far past the 120 s limit, so only the state of `lab` can keep the relay going
    // here.
    EXPECT_TRUE(rig.relay.tick(1000, rig.start + 1h));
    EXPECT_TRUE(attended(rig.home));
    // Without git sync its crossings go unstamped.
    EXPECT_EQ(stage_of(rig.home).attended().with([](const auto& layers) { return layers.at(kLayer); }), nullptr);
  }
}

TEST(BackgroundRelay, MachinesOutOfReachForTwoMinutesEndIt) {
  struct Case {
    std::string name;
    std::chrono::seconds since_linked;
    bool kept;
  };
  // The limit itself is already too late: 119 s is kept and 120 s is not. A `now` five seconds
  // before the last link gives a negative age, which counts as recent.
  const std::vector<Case> cases{
      {"last linked 119 s ago", 119s, true},
      {"last linked 120 s ago", 120s, false},
      {"last linked ahead of now", -5s, true},
  };
  for (const auto& c : cases) {
    Rig rig;
    // This first tick attends the layer, so that finding it unattended below shows it was left,
    // not that it was never there.
    ASSERT_TRUE(rig.relay.tick(1000, rig.start));
    stage_of(rig.lab).state().set(terminal_hub::hub_state::Failed{"refused"});
    EXPECT_EQ(rig.relay.tick(1000, rig.start + c.since_linked), c.kept) << c.name;
    EXPECT_EQ(attended(rig.home), c.kept) << c.name << ": a relay that ends leaves the layer";
  }
}

TEST(BackgroundRelay, WithTheHomeHostAwayItWaits) {
  Rig rig;
  stage_of(rig.home).state().set(terminal_hub::hub_state::Failed{"the service stopped"});
  stage_of(rig.lab).state().set(terminal_hub::hub_state::Failed{"refused"});
  // Both hosts have been failing for an hour, but with home away the two minutes are not held
  // against the machines.
  EXPECT_TRUE(rig.relay.tick(1000, rig.start + 1h));

  Rig none;
  none.relay.hubs.clear();
  // Here `now` equals `last_linked`, so the two minutes would still be running; having no hubs
  // ends the relay regardless.
  EXPECT_FALSE(none.relay.tick(1000, none.start)) << "no machines to relay with";
  EXPECT_FALSE(attended(none.home));
}

}  // namespace
}  // namespace korvale_desktop::machines::relay_keeper

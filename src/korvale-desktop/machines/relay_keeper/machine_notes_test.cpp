// What the home bridge is told of the machines a relaying desktop cannot
// reach: said once when it changes, standing while the machine is tried
// again, taken down once the machine is linked.
#include "korvale-desktop/machines/relay_keeper/machine_notes.h"

#include <gtest/gtest.h>

#include "korvale-desktop/machines/terminal_hub/hub.h"
#include "korvale-desktop/machines/terminal_hub/hub_inner.h"
#include "korvale-desktop/testing/relay_host.h"

namespace korvale_desktop::machines::relay_keeper {
namespace {

using korvale_desktop::testing::RelayHost;
namespace hub_state = terminal_hub::hub_state;

const host_wire::bridge::LayerKey kLayer{"w", "c", "base"};

void fail(RelayHost& machine, std::string error) {
  machine.hub.shared().remote_link.set(terminal_hub::RemoteLink{"far", error, 2, 3, true});
  machine.set_state(hub_state::Failed{"far: " + error});
}

TEST(MachineNotes, AMachineOutOfReachIsToldOnceAndTakenDownOnceLinked) {
  RelayHost home;
  RelayHost far;
  home.link();
  MachineNotes notes;
  const std::map<std::string, const terminal_hub::TerminalHub*> machines{{"far", &far.hub}};
  const auto step = [&](std::string_view expected) {
    notes.keep(home.hub, kLayer, machines);
    if (!expected.empty()) home.wait_for(expected);
  };

  far.link();
  step("");
  fail(far, "ssh: connect to host far port 22: Connection refused");
  step("note far: far can't be reached now");
  // Tried again: the note stands, and is not said again.
  far.set_state(hub_state::Starting{});
  step("");
  fail(far, "ssh: connect to host far port 22: Connection refused");
  step("");
  fail(far, "me@far: Permission denied (publickey).");
  step("note far: waiting for sign-in to far");
  far.link(true, true);
  step("note far: another desktop drives far; take it over in the machines panel to send it tasks");
  far.link();
  step("note far: none");
  notes.keep(home.hub, kLayer, machines);

  const auto calls = home.calls();
  EXPECT_EQ(std::ranges::count_if(calls, [](const std::string& c) { return c.starts_with("note "); }), 4)
      << "a linked machine at the start, and each note unchanged, is not said";
}

// A cut the machine's ssh has not noticed yet: the pass could not reach it.
TEST(MachineNotes, AMachineThePassCouldNotReachIsOutOfReachThoughItsHubStands) {
  RelayHost home;
  RelayHost far;
  home.link();
  far.link();
  MachineNotes notes;
  const std::map<std::string, const terminal_hub::TerminalHub*> machines{{"far", &far.hub}};
  notes.keep(home.hub, kLayer, machines, {"far"});
  home.wait_for("note far: far can't be reached now");
  notes.keep(home.hub, kLayer, machines);
  home.wait_for("note far: none");
}

}  // namespace
}  // namespace korvale_desktop::machines::relay_keeper

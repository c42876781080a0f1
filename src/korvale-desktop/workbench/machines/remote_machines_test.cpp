// Machine bindings turned into hub targets and canvas slots, on a workbench
// in a headless window (its machine hubs never connect here).
#include <gtest/gtest.h>

#include "host_client/remote.h"
#include "korvale-desktop/crew/launch/installed/installed.h"
#include "korvale-desktop/machines/terminal_hub/remote_target.h"
#include "korvale-desktop/machines/terminal_hub/testing/hub_stage.h"
#include "korvale-desktop/testing/workbench_rig.h"
#include "korvale-desktop/workbench/workbench.h"
#include "platform/sys/channel.h"

using korvale_desktop::machines::terminal_hub::testing::stage_of;

namespace korvale_desktop::workbench {
namespace {

namespace rt = machines::terminal_hub::remote_target;
namespace state = canvas::attach::state;
using machines::terminal_hub::RemoteTarget;

// An omitted server means the default, while an empty string is kept as given; the cases below
// need both.
model::RemoteBinding remote(std::string alias, std::optional<std::string> user = std::nullopt,
                            std::optional<uint16_t> port = std::nullopt,
                            std::optional<std::string> server = std::nullopt) {
  model::RemoteBinding b;
  b.ssh = {std::move(alias), std::move(user), port};
  b.server_path = std::move(server);
  return b;
}

// User, port and server path stay unset, so the target carries the bare alias and the default
// server.
model::HostBinding machine(std::string key, std::string alias, std::string root = "/srv/app") {
  model::HostBinding b;
  b.key = std::move(key);
  b.ssh.host_alias = std::move(alias);
  b.project_root = std::move(root);
  return b;
}

TEST(RemoteTarget, WslAliasesNameADistributionAndTheRestAnSshHost) {
  struct Case {
    model::RemoteBinding binding;
    RemoteTarget target;
  };
  // The second row pins that a bare prefix is still WSL, and the fifth that an empty server path
  // isn't replaced by "korvale-server".
  const Case cases[] = {
      {remote("wsl:Ubuntu"), rt::Wsl{"Ubuntu", "korvale-server"}},
      {remote("wsl:"), rt::Wsl{"", "korvale-server"}},
      {remote("devbox", "ana", 2222), rt::Ssh{"ana@devbox", 2222, "korvale-server"}},
      {remote("devbox"), rt::Ssh{"devbox", std::nullopt, "korvale-server"}},
      {remote("devbox", std::nullopt, std::nullopt, ""), rt::Ssh{"devbox", std::nullopt, ""}},
      {remote("devbox", std::nullopt, std::nullopt, "/opt/k/korvaled"),
       rt::Ssh{"devbox", std::nullopt, "/opt/k/korvaled"}},
  };
  for (const Case& c : cases) EXPECT_EQ(RemoteMachines::remote_target(c.binding), c.target) << c.binding.ssh.host_alias;
}

// Splitting an address never fails: whatever can't be read as a port simply stays part of the
// host.
TEST(RemoteBindingOfAnAddress, UserHostAndPortAreTakenApart) {
  struct Case {
    const char* address;
    std::optional<std::string> user;
    std::string host;
    std::optional<uint16_t> port;
  };
  // The user ends at the first "@", so "a@b@devbox" leaves "b@devbox" as host. The rows with 0 and
  // 65536 sit just outside the port range, "+22" reads as 22, and a second colon keeps the text
  // whole. "@devbox" gives an empty user, which is not the same as none.
  const Case cases[] = {
      {"ana@devbox:2222", "ana", "devbox", 2222},
      {"devbox", std::nullopt, "devbox", std::nullopt},
      {"a@b@devbox", "a", "b@devbox", std::nullopt},
      {"devbox:0", std::nullopt, "devbox:0", std::nullopt},
      {"devbox:65536", std::nullopt, "devbox:65536", std::nullopt},
      {"@devbox", "", "devbox", std::nullopt},
      {"wsl:Ubuntu:22", std::nullopt, "wsl:Ubuntu:22", std::nullopt},
      {"ana@devbox:+22", "ana", "devbox", 22},
      {"devbox:1:2", std::nullopt, "devbox:1:2", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto b = model::RemoteBinding::for_address(c.address, "w", "/srv");
    EXPECT_EQ(b.ssh.user, c.user) << c.address;
    EXPECT_EQ(b.ssh.host_alias, c.host) << c.address;
    // The server id is the host alone, without user or port.
    EXPECT_EQ(b.server_id, c.host) << c.address;
    EXPECT_EQ(b.ssh.port, c.port) << c.address;
    EXPECT_EQ(b.remote_workspace_id, "w");
    EXPECT_EQ(b.remote_project_root, "/srv");
  }
}

// Opens the window on construction, so slot() has a workbench to ask from the start.
struct SlotRig : testing::WorkbenchRig {
  SlotRig() { open(); }
  // Calls the real machine_slot inside the workbench and hands the result out through `made`. The
  // copy keeps its own hold on the hub, which the last test depends on.
  canvas::MachineSlot slot(const model::HostBinding& binding, const canvas::attach::MachineState& state) {
    canvas::MachineSlot made;
    with([&](Workbench& w, gui::Cx<Workbench>&) { made = w.remote_machines().machine_slot(binding, state, "S"); });
    return made;
  }
};

TEST(MachineSlot, HeldAndBrokenMachinesHaveNoHubAndSayWhy) {
  SlotRig rig;
  const auto lab = machine("lab", "lab.box");
  // The three dots check the trimming: the note must show a single one before its second sentence.
  const auto held = rig.slot(lab, state::Refused{"Not allowed now..."});
  EXPECT_EQ(held.held, "Not allowed now. Agents already running on lab keep running there; their tasks wait.");
  EXPECT_FALSE(held.hub);
  EXPECT_FALSE(held.git);
  ASSERT_TRUE(held.target) << "a held machine is still named for the relay";
  // User and port are empty and the server is the default, as machine() sets none of them.
  const host_wire::relay::MachineTarget named = host_wire::relay::target::Ssh{"lab.box", {}, {}, "korvale-server"};
  EXPECT_EQ(*held.target, named);

  const auto broken = rig.slot(lab, state::Invalid{"lab: not an SSH host"});
  // An invalid state's message is passed on word for word, without the key being put in front.
  EXPECT_EQ(broken.problem, "lab: not an SSH host");
  EXPECT_FALSE(broken.hub);
  EXPECT_FALSE(broken.git);

  // A usable machine whose entry fails its check becomes broken.
  const auto relative = rig.slot(machine("lab", "lab.box", "srv/app"), state::Allowed{});
  // The key appears twice because the check's own text begins with it and machine_slot adds it
  // again.
  EXPECT_EQ(relative.problem, "lab: lab: the project folder must be an absolute path");
  EXPECT_EQ(relative.state, canvas::attach::MachineState{state::Invalid{*relative.problem}});
  EXPECT_FALSE(relative.hub);
  // Unlike the held machine above, there is no target: the binding never became a remote one, so
  // there was nothing to plan from.
  EXPECT_FALSE(relative.target);
}

TEST(MachineSlot, AUsableMachineGetsItsSharedHubAndBatchModeGit) {
  SlotRig rig;
  const auto first = rig.slot(machine("lab", "lab.box"), state::Allowed{});
  // Key and project folder differ, but neither is part of the hub target, so "lab.box" leads to
  // the same hub.
  const auto second = rig.slot(machine("other-key", "lab.box", "/elsewhere"), state::Allowed{});
  ASSERT_TRUE(first.hub);
  ASSERT_TRUE(second.hub);
  EXPECT_EQ(first.hub->id(), second.hub->id()) << "one hub per machine";
  // The workbench's own hub is a separate one; a remote machine must not be served by it.
  EXPECT_NE(first.hub->id(), rig.wb.update(rig.t.app(), [](Workbench& w, auto&) { return w.hub().id(); }));
  const auto third = rig.slot(machine("gpu", "gpu.box"), state::Allowed{});
  EXPECT_NE(first.hub->id(), third.hub->id());

  ASSERT_TRUE(first.git);
  EXPECT_EQ(first.git->root, "/srv/app");
  // No askpass tool in the test's build folder (the rig's workbench looks
  // for it as a lookup told no host service would): ssh may never wait for
  // a password, so git runs in batch mode, through the hub's own link.
  if (!crew::launch::ProgramLookup().cli_path()) {
    // The target must equal the one machine_slot derived, server included, to give the same socket
    // as the slot's command.
    const auto socket = machines::terminal_hub::link_socket(
        rig.dir.path(), machines::terminal_hub::remote_target::Ssh{"lab.box", std::nullopt, "korvale-server"});
    ASSERT_TRUE(socket);
    // Without askpass the command is the only variable. Its text is compared exactly, so the order
    // of options counts: timeouts, the hub's link, then batch mode.
    ASSERT_EQ(first.git->env.size(), 1u);
    EXPECT_EQ(first.git->env[0].first, "GIT_SSH_COMMAND");
    EXPECT_EQ(first.git->env[0].second, "ssh -o ConnectTimeout=15 -o ServerAliveInterval=15 " +
                                            host_client::remote::through_connection(*socket) + " -o BatchMode=yes");
  } else {
    // Askpass variables are put in first, which leaves the ssh command at the back whatever their
    // number.
    EXPECT_EQ(first.git->env.back().first, "GIT_SSH_COMMAND");
  }
}

TEST(MachineSlot, TheMachinesWorkersEndWithTheWindow) {
  // Held by pointer so the window can be destroyed in mid-test while `slot` lives on.
  auto rig = std::make_unique<SlotRig>();
  const auto slot = rig->slot(machine("lab", "lab.box.invalid"), state::Allowed{});
  ASSERT_TRUE(slot.hub);
  // Fetched before the window goes, so the worker's end can be watched from outside it.
  const auto ended = stage_of(*slot.hub).worker_ended();
  ASSERT_TRUE(ended);
  rig.reset();

  // The slot still holds the hub, and its worker holds it too: only the
  // window's end can tell it to stop reconnecting.
  sys::RecvStatus status = sys::RecvStatus::Ok;
  // Nothing is ever received on success, and a timeout looks the same from the return value; only
  // the Closed status proves that the worker ended. The minute is an upper limit, as the wait ends
  // once the channel closes.
  EXPECT_FALSE(ended->recv_for(std::chrono::seconds(60), &status));
  EXPECT_EQ(status, sys::RecvStatus::Closed) << "the machine's worker is still reconnecting";
}

}  // namespace
}  // namespace korvale_desktop::workbench

/*
 * Connects hubs to scripted hosts, registers them with an AgentCounter and checks the rows that
 * entries builds from listings, marked agents, canvas documents and remembered machines. Several
 * tests keep a shared pointer to the host's terminal list or to the fake canvases, change it after
 * connecting, and call refresh before they look at the rows again. Title, layer name and on-canvas
 * state come from such a pass, so rows read before it differ from rows read after it. The
 * persistence tests share one rig with a local and a remote host, and look at the written file as
 * well as the census.
 */
#include <gtest/gtest.h>

#include "korvale-desktop/crew/census/counter.h"
#include "korvale-desktop/crew/census/running_row.h"
#include "korvale-desktop/machines/terminal_hub/testing/hub_stage.h"
#include "korvale-desktop/testing/census_fixtures.h"
#include "korvale-desktop/testing/hub_fixtures.h"
#include "platform/sys/time.h"
#include "test_support/test_support.h"

using korvale_desktop::machines::terminal_hub::testing::stage_of;

namespace korvale_desktop::crew::census {
namespace {

namespace body = host_wire::body;
namespace terminal = host_wire::terminal;
using korvale_desktop::testing::HubOnHost;
using korvale_desktop::testing::is_terminal;
using korvale_desktop::testing::ScriptedHost;
using test_support::TempDir;

constexpr std::uint64_t kEpoch = 77;  // the scripted host's

// The defaults describe a terminal of this desktop for which no agent is reported. "desk-test" has
// to equal the hub's own desktop id, or running_on would leave out the agents that the tests
// expect to count.
terminal::TerminalInfo running(std::string peer, std::optional<std::string> agent = std::nullopt,
                               std::optional<std::string> desktop = "desk-test") {
  return {1, std::move(peer), terminal::status::Running{}, 80, 24, 0, std::move(agent), std::move(desktop)};
}

using FakeCanvases = korvale_desktop::testing::CanvasMap;
using korvale_desktop::testing::lists;

// The id ties a node to its terminal: node 1 in the document of "w:c" belongs to peer "w:c:1". An
// empty preset makes a plain terminal that runs no agent.
model::StoredNode node(std::uint64_t id, std::string title, std::optional<model::node::AgentPreset> preset) {
  model::StoredNode n;
  n.id = model::NodeId{id};
  n.kind = model::NodeKind::Terminal;
  n.title = std::move(title);
  n.agent_preset = std::move(preset);
  return n;
}

// Keeps order and duplicates, so a comparison with its result also checks the order of the rows
// and that none is repeated.
std::vector<std::string> peers(const std::vector<Counted>& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows) out.push_back(row.peer);
  return out;
}

// Both functions split at the last colon, so a canvas id may itself hold colons. A node part that
// is no number leaves the node empty but does not change the canvas.
TEST(AgentCount, PeerIdsNameACanvasAndANode) {
  struct Case {
    std::string_view peer;
    std::string_view canvas;
    std::optional<std::uint64_t> node;
  };
  // One leading plus is accepted, a minus is not. "7x" fails because a character is left over
  // after the 7, and 18446744073709551616 is 2^64, one more than 64 unsigned bits can hold.
  const Case cases[] = {
      {"w:c:7", "w:c", 7},
      {"w:c@review:12", "w:c@review", 12},
      {"w:c:+7", "w:c", 7},
      {"w:c:-7", "w:c", {}},
      {"w:c:", "w:c", {}},
      {"w:c:+", "w:c", {}},
      {"lonely", "lonely", {}},
      {"w:c:7x", "w:c", {}},
      {"w:c:18446744073709551616", "w:c", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(canvas_of(c.peer), c.canvas) << c.peer;
    EXPECT_EQ(node_of(c.peer), c.node) << c.peer;
  }
}

// A host that says which terminals run agents: only this desktop's agents
// other than shells count, and only while they run; a pass that lists
// again drops the ones that ended.
TEST(AgentCount, CountsTheAgentsTheHostReportsForThisDesktop) {
  // With this feature the listing reports agents, so running_on goes by each terminal's agent and
  // desktop and needs no canvas document.
  ScriptedHost host({"terminal_agents"});
  // Of the five, terminal 2 is a shell, 3 has no agent and 4 belongs to another desktop, which
  // leaves 1 and 5. The host reads the list through the shared pointer, so later edits show in its
  // next listing.
  auto terminals = std::make_shared<std::vector<terminal::TerminalInfo>>(
      std::vector<terminal::TerminalInfo>{running("w:c:1", "codex"), running("w:c:2", "shell"), running("w:c:3"),
                                          running("w:c:4", "codex", "desk-other"), running("x:y:5", "claude_code")});
  lists(host, terminals);
  HubOnHost rig;
  rig.connect(host);

  AgentCounter census;
  census.add("local", "this computer", rig.hub());
  auto canvases = std::make_shared<FakeCanvases>();
  // Only "w:c" gets a name. The agent on "x:y" therefore counts but has no place to show.
  canvases->names["w:c"] = "Main";
  canvases->documents["w:c"].nodes = {node(1, "Fixer", model::node::preset::Codex{})};
  census.set_canvases(canvases);

  // No pass has run yet. The canvas name can already be had from the registry, while the title has
  // to wait for the document to be read.
  auto rows = census.entries();
  EXPECT_EQ(peers(rows), (std::vector<std::string>{"w:c:1", "x:y:5"}));
  // The source carries the host epoch from the listing. The start is empty because the host listed
  // this terminal and the desktop never marked it.
  EXPECT_EQ(rows[0], (Counted{.started_ms = std::nullopt,
                              .place = place::Canvas{"Main"},
                              .source = "daemon:77",
                              .peer = "w:c:1",
                              .label = "this computer",
                              .agent = "codex",
                              .canvas = "Main",
                              .title = std::nullopt}));
  EXPECT_EQ(rows[1].place, Place(place::Nowhere{}));

  // The pass finds the title in the document; the one that ended is gone.
  terminals->erase(terminals->end() - 1);
  census.refresh();
  rows = census.entries();
  ASSERT_EQ(peers(rows), (std::vector<std::string>{"w:c:1"}));
  EXPECT_EQ(rows[0].title, "Fixer");

  // A terminal that is no node of its canvas is on no canvas.
  canvases->documents["w:c"].nodes.clear();
  census.refresh();
  rows = census.entries();
  ASSERT_EQ(rows.size(), 1u);
  // The registry still names "w:c" as "Main", but once a pass has found that the terminal is no
  // node there, that finding wins over the name.
  EXPECT_EQ(rows[0].canvas, std::nullopt);
  EXPECT_EQ(rows[0].place, Place(place::Nowhere{}));

  // What a pass learned from documents only adds to terminals that are listed or marked. With
  // neither left there are no rows.
  terminals->clear();
  census.refresh();
  EXPECT_TRUE(census.entries().empty());
}

// The same agent on Base and in a layer of the canvas: two rows that say
// which is which, the layer by its name once a pass has read it.
TEST(AgentCount, AnAgentOfALayerIsToldApartFromItsCopyOnBase) {
  ScriptedHost host({"terminal_agents"});
  // Both peers end in node 1 and come from the same host, so only the canvas part of the peer id
  // keeps them from being merged as one (source, peer) pair.
  auto terminals = std::make_shared<std::vector<terminal::TerminalInfo>>(std::vector<terminal::TerminalInfo>{
      running("w:c:1", "claude_code"), running("w:c@4349f478cdfd40c2b9de53bd2e1f974c:1", "claude_code")});
  lists(host, terminals);
  HubOnHost rig;
  rig.connect(host);
  AgentCounter census;
  census.add("local", "this computer", rig.hub());
  auto canvases = std::make_shared<FakeCanvases>();
  canvases->names["w:c"] = "proj";
  // The layer has the same canvas name as Base, so the name alone cannot tell the two rows apart.
  canvases->names["w:c@4349f478cdfd40c2b9de53bd2e1f974c"] = "proj";
  canvases->documents["w:c"].nodes = {node(1, "A", model::node::preset::ClaudeCode{})};
  canvases->documents["w:c@4349f478cdfd40c2b9de53bd2e1f974c"].nodes = {node(1, "A", model::node::preset::ClaudeCode{})};
  canvases->layers["w:c@4349f478cdfd40c2b9de53bd2e1f974c"] = "Fix login";
  census.set_canvases(canvases);

  // The peer id is enough to know that the second agent runs in a layer. Its name is not asked for
  // here, so the row carries an empty string, which differs from the nullopt of Base.
  auto rows = census.entries();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].layer, std::nullopt) << "Base";
  EXPECT_EQ(rows[1].layer, "") << "a layer, not read yet";
  census.refresh();
  rows = census.entries();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].layer, std::nullopt);
  EXPECT_EQ(rows[1].layer, "Fix login");
  // Both rows have Canvas{"proj"} as their place. The text shown for them must still differ, so it
  // cannot rest on the canvas name alone.
  EXPECT_NE(running_row(rows[0], 0).place, running_row(rows[1], 0).place);
}

// A host that does not say which terminals run agents: the canvas
// documents do, once a pass has read them (a shell preset counts too).
TEST(AgentCount, WithoutTheHostsWordTheCanvasDocumentsDecide) {
  // Without the feature the listing does not report agents, and running_on falls back on what the
  // last pass found.
  ScriptedHost host({});
  // The desktop is left out as well, since it is not compared on this path. Terminal 3 has a node
  // without a preset, 9 has no node, and "gone:c" has no document, so only 1 and 2 can count.
  auto terminals = std::make_shared<std::vector<terminal::TerminalInfo>>(std::vector<terminal::TerminalInfo>{
      running("w:c:1", std::nullopt, std::nullopt), running("w:c:2", std::nullopt, std::nullopt),
      running("w:c:3", std::nullopt, std::nullopt), running("w:c:9", std::nullopt, std::nullopt),
      running("gone:c:1", std::nullopt, std::nullopt)});
  lists(host, terminals);
  HubOnHost rig;
  rig.connect(host);
  AgentCounter census;
  census.add("local", "this computer", rig.hub());
  auto canvases = std::make_shared<FakeCanvases>();
  canvases->names["w:c"] = "Main";
  canvases->documents["w:c"].nodes = {node(1, "Fixer", model::node::preset::Codex{}),
                                      node(2, "Box", model::node::preset::Shell{}), node(3, "Plain", std::nullopt)};
  census.set_canvases(canvases);

  EXPECT_TRUE(census.entries().empty()) << "nothing read yet";
  census.refresh();
  const auto rows = census.entries();
  ASSERT_EQ(peers(rows), (std::vector<std::string>{"w:c:1", "w:c:2"}));
  EXPECT_EQ(rows[0].agent, "codex");
  EXPECT_EQ(rows[0].title, "Fixer");
  EXPECT_EQ(rows[1].agent, "shell");
  // A terminal whose canvas has no document still gets an entry, with every field at its default.
  // That differs from having no entry, which means that no pass has looked at it.
  EXPECT_EQ(census.shared().found.copy().at({"local", "gone:c:1"}), Found{});
}

// What this desktop marked as an agent counts at once, with its start; the
// same terminal listed by the host is one row; a hub added twice is asked
// once.
TEST(AgentCount, MarkedAgentsCountOnceAndHubsOnce) {
  ScriptedHost host({"terminal_agents"});
  lists(host, std::make_shared<std::vector<terminal::TerminalInfo>>(
                  std::vector<terminal::TerminalInfo>{running("w:c:1", "codex")}));
  HubOnHost rig;
  rig.connect(host);
  AgentCounter census;
  census.add("local", "this computer", rig.hub());
  // The hub is recognised by its id, not by its key, so this call changes nothing and the first
  // key and label stay.
  census.add("again", "elsewhere", rig.hub());
  EXPECT_EQ(census.hubs().size(), 1u);

  // Terminal 1 is now both marked and listed and must give one row. Terminal 2 is known by its
  // mark alone, which is enough for a row without any listing.
  rig.hub().mark_agent("w:c:1", "codex");
  rig.hub().mark_agent("w:c:2", "grok");
  const auto rows = census.entries();
  EXPECT_EQ(peers(rows), (std::vector<std::string>{"w:c:1", "w:c:2"}));
  EXPECT_EQ(rows[1].agent, "grok");
  EXPECT_EQ(rows[0].place, Place(place::Nowhere{})) << "no canvases view yet";

  // Nothing but the mark spoke for terminal 2, so its row goes at once, with no refresh in
  // between.
  rig.hub().unmark_agent("w:c:2");
  EXPECT_EQ(peers(census.entries()), (std::vector<std::string>{"w:c:1"}));
}

// Remote machines remembered from the last run show "as last seen" until
// their hub reports again; a live row beats a remembered one of the same
// service.
TEST(AgentCount, RememberedAgentsShowUntilTheirMachineAnswers) {
  const std::uint64_t now = sys::now_ms();
  // The first machine was seen just now, the second one second longer ago than the age limit, so
  // only the first survives the pruning.
  census::HostMap hosts{{"ssh:box:22", census::HostSet{.target = census::target::Ssh{"box", 22},
                                                               .seen_at = now,
                                                               .host_epoch = 5,
                                                               .agents = {{"w:c:1", "codex", "Fixer", "Main"}}}},
                            {"wsl:Ubuntu", census::HostSet{.target = census::target::Wsl{"Ubuntu"},
                                                               .seen_at = now - census::kMaxAgeMs - 1000,
                                                               .host_epoch = 6,
                                                               .agents = {{"w:c:2", "codex"}}}}};
  // No hub is added yet, so every row here is made from the remembered map. Title and canvas are
  // the stored ones, and the source is built from the stored epoch 5.
  AgentCounter census;
  census.set_remembered(hosts);
  auto rows = census.entries();
  ASSERT_EQ(rows.size(), 1u) << "the stale machine is forgotten";
  EXPECT_EQ(rows[0], (Counted{.started_ms = std::nullopt,
                              .place = place::Machine{"box"},
                              .source = "daemon:5",
                              .peer = "w:c:1",
                              .label = "box",
                              .agent = "codex",
                              .canvas = "Main",
                              .title = "Fixer",
                              .remembered = true}));
  // The call to entries above removed the stale machine from the shared map itself, not just from
  // the rows it returned.
  EXPECT_EQ(census.remembered().size(), 1u);

  // Its hub answers under its key: the live rows replace the memory.
  ScriptedHost host({"terminal_agents"});
  lists(host, std::make_shared<std::vector<terminal::TerminalInfo>>(
                  std::vector<terminal::TerminalInfo>{running("w:c:3", "codex")}));
  HubOnHost rig;
  // Makes the hub a remote one, so that its rows are placed on a machine and not on a canvas.
  stage_of(rig.hub()).remote_hub().store(true);
  rig.connect(host);
  // The scripted host's epoch is not the remembered 5, so it is the equal key "ssh:box:22" that
  // makes the live hub replace the memory.
  census.add("ssh:box:22", "box", rig.hub());
  rows = census.entries();
  ASSERT_EQ(peers(rows), (std::vector<std::string>{"w:c:3"}));
  EXPECT_EQ(rows[0].place, Place(place::Machine{"box"}));
  EXPECT_FALSE(rows[0].remembered);
  EXPECT_TRUE(census.remembered().empty());
}

// Two connected hubs in one census, one for this computer and one remote. The hosts are declared
// before the hubs, so the hubs are destroyed first and never outlive the host they talk to.
struct PersistRig {
  TempDir dir;
  ScriptedHost local_host{{"terminal_agents"}};
  // 41 is this host's epoch. It gives the remote rows the source "daemon:41", which is how persist
  // picks them out.
  ScriptedHost remote_host{{"terminal_agents"}, 41};
  std::shared_ptr<std::vector<terminal::TerminalInfo>> remote_terminals =
      std::make_shared<std::vector<terminal::TerminalInfo>>();
  HubOnHost local;
  HubOnHost remote;
  AgentCounter census;

  PersistRig() {
    lists(local_host, std::make_shared<std::vector<terminal::TerminalInfo>>(
                          std::vector<terminal::TerminalInfo>{running("w:c:1", "codex")}));
    // The list may be filled after this call because the host holds the pointer. It must be filled
    // before connect, as persist asks for no new listing and writes what the hub already holds.
    lists(remote_host, remote_terminals);
    *remote_terminals = {running("w:c:5", "codex"), running("w:c:6", "shell"), running("w:c:7", "grok")};
    local.connect(local_host);
    stage_of(remote.hub()).remote_hub().store(true);
    remote.connect(remote_host);
    census.add("local", "this computer", local.hub());
    census.add("ssh:dev@box:2222", "dev@box", remote.hub());
    // Only the remote key gets a target. A hub without one is skipped by persist, which is what
    // keeps this computer's agents out of the file.
    census.set_target("ssh:dev@box:2222", census::target::Ssh{"dev@box", 2222});
    // Machines in use go by their bare name: "box" covers the target "dev@box" with port 2222,
    // while the hub key holds user and port too.
    census.set_in_use({"box"});
  }
  std::filesystem::path file() const { return dir / census::kFileName; }
  census::HostMap written() const { return census::read(dir.path(), sys::now_ms(), {"box"}); }
};

// The file holds the remote machines' agents of this desktop, never this
// computer's; it is written only when its content changes.
TEST(AgentCountPersist, WritesTheRemoteMachinesAgents) {
  PersistRig rig;
  rig.census.persist();
  EXPECT_FALSE(std::filesystem::exists(rig.file())) << "no state folder yet";

  rig.census.set_state_folder(rig.dir.path());
  // Takes the machine name, not the hub key, since persist looks it up by the target's machine().
  rig.census.needed_the_user("box");
  // Taken before the write because a connected hub is stamped with the current time, so seen_at
  // cannot be lower than this.
  const std::uint64_t before = sys::now_ms();
  rig.census.persist();
  auto hosts = rig.written();
  ASSERT_EQ(hosts.size(), 1u);
  const auto& box = hosts.at("ssh:dev@box:2222");
  EXPECT_EQ(box.target, census::Target(census::target::Ssh{"dev@box", 2222}));
  EXPECT_EQ(box.host_epoch, 41u);
  EXPECT_GE(box.seen_at, before);
  EXPECT_TRUE(box.needs_user);
  // The shell on "w:c:6" is left out. Titles and canvases are empty as no canvases were set.
  EXPECT_EQ(box.agents, (std::vector<census::Agent>{{"w:c:5", "codex"}, {"w:c:7", "grok"}}));

  // The machine's agents ended: it leaves the file.
  rig.remote_terminals->clear();
  rig.census.refresh();  // lists again, then persists
  // A remote hub that has answered but has no agents loses its entry, so the file stays with an
  // empty map and is not deleted.
  EXPECT_EQ(test_support::read_text(rig.file()), R"({"schema":1,"hosts":{}})");
}

// A machine no canvas uses any more is forgotten, in memory and on disk.
TEST(AgentCountPersist, AMachineNoLongerInUseIsForgotten) {
  PersistRig rig;
  rig.census.set_state_folder(rig.dir.path());
  rig.census.set_remembered({{"wsl:Ubuntu", census::HostSet{.target = census::target::Wsl{"Ubuntu"},
                                                                .seen_at = sys::now_ms(),
                                                                .host_epoch = 3,
                                                                .agents = {{"w:c:9", "codex"}}}}});
  // The call replaces the whole set, so "box" has to be named again. The WSL machine is matched as
  // "wsl:ubuntu" although its key is "wsl:Ubuntu".
  rig.census.set_in_use({"box", "wsl:ubuntu"});
  rig.census.persist();
  const auto both = census::read(rig.dir.path(), sys::now_ms(), {"box", "wsl:ubuntu"});
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both.at("wsl:Ubuntu").agents, (std::vector<census::Agent>{{"w:c:9", "codex"}}))
      << "a machine without a hub this run stays as it was";

  // The remote hub is still connected and still has agents, yet with its machine out of use
  // nothing of it is written. The rule applies to live hubs as well as to remembered ones.
  rig.census.set_in_use({});
  rig.census.persist();
  EXPECT_TRUE(rig.census.remembered().empty());
  EXPECT_EQ(test_support::read_text(rig.file()), R"({"schema":1,"hosts":{}})");

  // Nothing changed: nothing written.
  std::filesystem::remove(rig.file());
  // The new bytes are compared with those last written, not with the file, so the removed file
  // stays away as long as the content is the same.
  rig.census.persist();
  EXPECT_FALSE(std::filesystem::exists(rig.file()));
}

}  // namespace
}  // namespace korvale_desktop::crew::census

// The node and preset queries, over a canvas of terminals and notes and a
// fake of the hubs (which exist only in the desktop's canvas view).
#include "model/queries.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "model/testing/test_util.h"

namespace model::queries {
namespace {

// What the queries see of the hubs: connected machines, terminals the hubs
// already show, attention records and pending bells, by peer id.
class FakeHubs : public Hubs {
 public:
  // The empty machine means this computer, so the local hub is connected from the start. Tests add
  // other machines by name.
  std::set<std::optional<std::string>> connected_machines{std::nullopt};
  std::set<std::string> terminals;
  std::map<std::string, Attention> records;
  std::set<std::string> bells;

  bool connected(const std::optional<std::string>& machine) const override {
    return connected_machines.contains(machine);
  }
  // The machine is ignored: a listed peer id counts as present on whichever machine is asked
  // about.
  bool has_terminal(const std::optional<std::string>&, std::string_view peer_id) const override {
    // A set of strings with the default comparison cannot be searched by string_view, hence the
    // temporary string here and in the lookups below.
    return terminals.contains(std::string(peer_id));
  }
  std::optional<Attention> attention(std::string_view peer_id) const override {
    const auto found = records.find(std::string(peer_id));
    if (found == records.end()) return std::nullopt;
    return found->second;
  }
  bool bell_pending(std::string_view peer_id) const override { return bells.contains(std::string(peer_id)); }
};

// The source is Hook because ReadyPrompt defaults to Process, so a test can tell a copied source
// from one left at its default.
Attention record(AttentionState state, std::optional<std::string> reason = std::nullopt, uint64_t since = 5) {
  return Attention{state, std::move(reason), AttentionSource::Hook, 0, since};
}

// The facts differ so that each query picks another subset: claude_code and grok take a session on
// first start, only codex has approval keys, and some built-in agents have no manifest at all.
const std::vector<ManifestFacts> kManifests = {
    {.id = "claude_code", .program = "claude", .first_start_session = true, .read_only = true, .accounts = true},
    {.id = "codex", .program = "codex", .approval = ManifestFacts::Approval{"a", "d"}, .read_only = true},
    {.id = "grok", .program = "grok", .first_start_session = true},
    {.id = "gemini_cli", .program = "gemini", .accounts = true},
    {.id = "codex", .program = "shadowed"},  // the first match wins
};

StoredNode terminal(uint64_t id, std::optional<node::AgentPreset> preset = std::nullopt) {
  StoredNode n = testing::base_node(id, NodeKind::Terminal, "t" + std::to_string(id));
  n.agent_preset = std::move(preset);
  return n;
}

// Reduces a result to its node ids. It works for any list whose entries have a `node`, so
// sessions, moved terminals, waiting entries and ready prompts share it.
std::vector<uint64_t> ids_of(const auto& entries) {
  std::vector<uint64_t> out;
  for (const auto& e : entries) out.push_back(e.node.value);
  return out;
}

// Each node but the first fails for its own reason. Node 2's manifest takes no session on first
// start, and node 8 has no preset; the others are explained where they are set up.
TEST(NodeQueries, SessionsToAssignBeforeStarting) {
  std::vector<StoredNode> nodes = {terminal(1, node::preset::ClaudeCode{}), terminal(2, node::preset::Codex{}),
                                   terminal(3, node::preset::Grok{}),       terminal(4, node::preset::ClaudeCode{}),
                                   terminal(5, node::preset::ClaudeCode{}), terminal(6, node::preset::ClaudeCode{}),
                                   terminal(7, node::preset::ClaudeCode{}), terminal(8)};
  nodes[0].agent_account_id = "acct";
  nodes[3].draft = true;                          // drafts wait
  nodes[4].agent_session = node::AgentSession{};  // already has one
  nodes[5].host = "lab";                          // no hub for lab
  FakeHubs hubs;
  // Peer ids are the prefix, a colon and the node id, so this is node 7 on the canvas with prefix
  // "c".
  hubs.terminals.insert("c:7");  // the hub already runs it
  // Node 3 is passed as already started, the only thing that keeps its grok session from being
  // assigned in this call.
  const auto found = sessions_to_assign(nodes, "c", {NodeId{3}}, hubs, kManifests);
  EXPECT_EQ(ids_of(found), (std::vector<uint64_t>{1}));
  const node::AgentSession& s = found[0].session;
  ASSERT_TRUE(s.id);
  // A UUID in text form has 32 hex digits and 4 hyphens, 36 characters in all. The digit at index
  // 14 opens the third group and gives the version, where 4 means random.
  EXPECT_EQ(s.id->size(), 36u);
  EXPECT_EQ((*s.id)[14], '4');
  EXPECT_EQ(s.account_id, "acct");
  EXPECT_EQ(s.id_source, node::IdSource::Assigned);
  EXPECT_FALSE(s.launched || s.pick || s.previous_id);

  // With lab connected node 6 qualifies, and with the started set empty node 3 does too. Nodes 2,
  // 4, 5, 7 and 8 stay out for the same reasons as before.
  hubs.connected_machines.insert("lab");
  EXPECT_EQ(ids_of(sessions_to_assign(nodes, "c", {}, hubs, kManifests)), (std::vector<uint64_t>{1, 3, 6}));
}

TEST(NodeQueries, TerminalsThatMovedMachine) {
  std::vector<StoredNode> nodes = {terminal(1), terminal(2), terminal(3), terminal(4)};
  nodes[0].host = "lab";
  nodes[1].host = "lab";
  // Node 1 moved from this computer to lab, node 3 from lab back here, and node 2 stayed on lab.
  // Node 4 has no entry because it was not started, so it cannot have moved.
  const std::map<NodeId, std::optional<std::string>> started = {
      {NodeId{1}, std::nullopt}, {NodeId{2}, "lab"}, {NodeId{3}, "lab"}};
  const auto moved = moved_terminals(nodes, started);
  EXPECT_EQ(ids_of(moved), (std::vector<uint64_t>{1, 3}));
  // Empty here means that it was started on this computer, not that the machine is unknown.
  EXPECT_EQ(moved[0].started_on, std::nullopt);
  EXPECT_EQ(moved[1].started_on, "lab");
}

TEST(NodeQueries, AgentsWaitingForTheUser) {
  std::vector<StoredNode> nodes;
  for (uint64_t id = 1; id <= 9; ++id) nodes.push_back(terminal(id, node::preset::ClaudeCode{}));
  nodes[1].agent_preset = node::preset::Codex{};
  nodes[2].draft = true;
  FakeHubs hubs;
  // The records are set out of id order to show that the result follows the order of the nodes.
  hubs.records["c:9"] = record(AttentionState::NeedsInput, "which file?", 90);
  // The empty reason must not leave a colon behind: the text is expected to be just "failed".
  hubs.records["c:4"] = record(AttentionState::Failed, "");
  // Node 7's manifest has no approval section, so its keys come from the reason, and the capital Y
  // matches only after lowercasing.
  hubs.records["c:7"] = record(AttentionState::NeedsApproval, "Run rm? [Y/n]");
  hubs.records["c:2"] = record(AttentionState::NeedsApproval);                   // manifest with an approval section
  hubs.records["c:3"] = record(AttentionState::NeedsApproval, "Allow? yes/no");  // a draft, listed too
  hubs.records["c:5"] = record(AttentionState::Running, "compiling");
  // Node 5 rings while its record says Running, and node 6 rings without any record. Both must be
  // listed as a bell.
  hubs.bells = {"c:5", "c:6"};
  hubs.records["c:8"] = record(AttentionState::Idle);

  std::vector<Waiting> found = waiting(nodes, "c", hubs, kManifests);
  // Node 1 has neither a record nor a bell, and node 8 is idle without one, so neither appears.
  EXPECT_EQ(ids_of(found), (std::vector<uint64_t>{2, 3, 4, 5, 6, 7, 9}));
  sort_waiting(found);
  // Approvals come first (2, 3, 7), then input (9), failures (4) and bells (5, 6), with ids rising
  // inside each group.
  EXPECT_EQ(ids_of(found), (std::vector<uint64_t>{2, 3, 7, 9, 4, 5, 6}));
  const auto by = [&](uint64_t id) {
    for (const Waiting& w : found)
      if (w.node.value == id) return w;
    return Waiting{};
  };
  EXPECT_EQ(by(7).text, "needs approval: Run rm? [Y/n]");
  EXPECT_EQ(by(7).approve_keys, "y\r");
  EXPECT_EQ(by(7).deny_keys, "n\r");
  EXPECT_EQ(by(2).approve_keys, "a");
  // "yes/no" is not one of the recognised markers, so the entry is listed without keys to answer
  // it.
  EXPECT_EQ(by(3).approve_keys, std::nullopt);
  EXPECT_EQ(by(9).text, "needs input: which file?");
  EXPECT_EQ(by(9).since_ms, 90u);
  EXPECT_EQ(by(9).order, 1);
  EXPECT_EQ(by(4).text, "failed");
  EXPECT_EQ(by(5).text, "bell rang: compiling");
  EXPECT_EQ(by(5).order, 3);
  EXPECT_EQ(by(6).text, "bell rang");
  // Without a record there is no start time, and the entry reports 0.
  EXPECT_EQ(by(6).since_ms, 0u);

  // Node 5 was listed for its bell alone, so its Running record does not keep it in the list once
  // the bell is cleared.
  hubs.bells.clear();
  EXPECT_EQ(ids_of(waiting(nodes, "c", hubs, kManifests)), (std::vector<uint64_t>{2, 3, 4, 7, 9}));
}

TEST(NodeQueries, PromptsReadyWhenTheirTerminalIsIdle) {
  FakeHubs hubs;
  // A finished turn is not the same as idle, so node 1's prompt is held back at first. Node 3 has
  // no record at all and is held back too.
  hubs.records["c:1"] = record(AttentionState::TurnDone);
  hubs.records["c:2"] = record(AttentionState::Idle);
  const std::map<NodeId, std::string> queued = {{NodeId{1}, "a"}, {NodeId{2}, "b"}, {NodeId{3}, "c"}};
  auto ready = ready_prompts(queued, "c", hubs);
  EXPECT_EQ(ids_of(ready), (std::vector<uint64_t>{2}));
  EXPECT_EQ(ready[0].source, AttentionSource::Hook);
  hubs.records["c:1"] = record(AttentionState::Idle);
  // Node 2 is reported again: the query takes nothing off the queue, so a caller has to remove the
  // prompts it has sent.
  EXPECT_EQ(ids_of(ready_prompts(queued, "c", hubs)), (std::vector<uint64_t>{1, 2}));
}

TEST(NodeQueries, NoteTextsFromFilesOrTheView) {
  std::vector<StoredNode> nodes = {testing::base_node(1, NodeKind::MarkdownNote, "from file"),
                                   testing::base_node(2, NodeKind::MarkdownNote, "unreadable"),
                                   testing::base_node(3, NodeKind::MarkdownNote, "nothing"), terminal(4)};
  nodes[0].note_path = "a.md";
  nodes[1].note_path = "gone.md";
  // Stands in for the file reader. Only a.md can be read; gone.md and a note without a path both
  // give nothing.
  const auto read = [](const StoredNode& n) -> std::optional<std::string> {
    if (n.note_path == "a.md") return "# A";
    return std::nullopt;
  };
  // Node 1 has both a file and a held text, and the file wins over "stale". Node 2 falls back to
  // "held", and node 3 has neither and gives "".
  const auto texts = note_texts(nodes, read, {{NodeId{1}, "stale"}, {NodeId{2}, "held"}});
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0].text, "# A");
  EXPECT_EQ(texts[1].text, "held");
  EXPECT_EQ(texts[2].text, "");
  // A note without any text keeps its entry and title; only the terminal is left out.
  EXPECT_EQ(texts[2].title, "nothing");
}

TEST(NodeQueries, CompanionSnapshot) {
  std::vector<StoredNode> nodes = {terminal(1), terminal(2), terminal(3),
                                   testing::base_node(4, NodeKind::MarkdownNote, "n")};
  nodes[2].draft = true;
  FakeHubs hubs;
  // The prefix may contain a colon itself; the node id simply follows after one more.
  hubs.records["w:main:1"] = record(AttentionState::NeedsApproval);
  const auto snapshot = companion_snapshot(nodes, "w:main", "Web", hubs);
  // The draft (3) and the note (4) are left out.
  ASSERT_EQ(snapshot.size(), 2u);
  EXPECT_EQ(snapshot[0].peer_id, "w:main:1");
  EXPECT_EQ(snapshot[0].canvas_name, "Web");
  EXPECT_EQ(snapshot[0].title, "t1");
  EXPECT_EQ(snapshot[0].state, "needs_you");
  // Terminal 2 has no attention record, which reads as idle and not as an error.
  EXPECT_EQ(snapshot[1].state, "idle");

  // NeedsApproval is missing from this table because the snapshot above already checks it.
  // NeedsInput shares its word, and Disconnected shares "exited".
  const std::pair<AttentionState, const char*> words[] = {
      {AttentionState::Starting, "starting"},
      {AttentionState::Running, "working"},
      {AttentionState::Idle, "idle"},
      {AttentionState::TurnDone, "done"},
      {AttentionState::NeedsInput, "needs_you"},
      {AttentionState::Exited, "exited"},
      {AttentionState::Failed, "error"},
      {AttentionState::Disconnected, "exited"},
  };
  for (const auto& [state, word] : words) EXPECT_EQ(companion_state(record(state)), word);
}

TEST(PresetQueries, ProgramsInstalledReadOnlyAndAccounts) {
  // Takes either a list of presets or a list of structs that hold one in `preset`; which branch
  // applies is settled at compile time for each type.
  const auto keys = [](const auto& presets) {
    std::vector<std::string> out;
    for (const auto& p : presets) {
      if constexpr (requires { p.preset; }) {
        out.emplace_back(p.preset.key());
      } else {
        out.emplace_back(p.key());
      }
    }
    return out;
  };
  const auto programs = agent_programs(kManifests);
  // Five manifests give four entries, since the second "codex" is hidden by the first. The program
  // check below confirms that "shadowed" was not used.
  EXPECT_EQ(keys(programs), (std::vector<std::string>{"claude_code", "codex", "grok", "gemini_cli"}));
  EXPECT_EQ(programs[1].program, "codex");

  // The resolver also checks the path, so codex can only count as installed if the path is handed
  // through unchanged.
  const auto installed = installed_agents(kManifests, "/usr/bin", [](std::string_view program, const auto& path) {
    return program == "codex" && path == "/usr/bin";
  });
  // Unlike agent_programs, this list keeps agents without a manifest, such as open_code, and only
  // the shell is missing. Adding a built-in agent changes the count and the keys below.
  ASSERT_EQ(installed->size(), 7u);
  EXPECT_EQ(keys(*installed), (std::vector<std::string>{"claude_code", "codex", "open_code", "grok", "antigravity",
                                                        "copilot_cli", "gemini_cli"}));
  for (const InstalledAgent& agent : *installed) EXPECT_EQ(agent.installed, agent.preset.key() == "codex");

  EXPECT_EQ(keys(read_only_presets(kManifests)), (std::vector<std::string>{"claude_code", "codex"}));
  EXPECT_EQ(keys(account_presets(kManifests)), (std::vector<std::string>{"claude_code", "gemini_cli"}));
  // Without manifests every list is empty and nothing is installed.
  EXPECT_TRUE(agent_programs({}).empty());
  EXPECT_TRUE(read_only_presets({}).empty());
  // The resolver would accept any program, so the false results show that a missing manifest alone
  // means not installed.
  const auto none = installed_agents({}, std::nullopt, [](auto, const auto&) { return true; });
  for (const InstalledAgent& agent : *none) {
    EXPECT_FALSE(agent.installed);
  }
  EXPECT_EQ(relaunch_label(std::nullopt), "a shell");
  EXPECT_EQ(relaunch_label(node::AgentPreset{node::preset::CopilotCli{}}), "Copilot CLI");
}

}  // namespace
}  // namespace model::queries

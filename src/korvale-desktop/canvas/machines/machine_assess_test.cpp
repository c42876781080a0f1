// The verdicts on a canvas's machines and the texts and bindings made from
// a machine's entry.
#include "korvale-desktop/canvas/machines/machine_assess.h"

#include <gtest/gtest.h>

namespace korvale_desktop::canvas::attach {
namespace {

// The default root is absolute, so a binding built from defaults passes the folder check; a test
// that wants a broken entry passes a relative root such as "srv". The host text is stored as
// given, so "ana@gpu" stays whole in the host and leaves the user unset.
model::HostBinding binding(std::string key, std::string host, std::string root = "/srv/app",
                           std::optional<std::string> user = std::nullopt, std::optional<uint16_t> port = std::nullopt) {
  model::HostBinding b;
  b.key = std::move(key);
  b.ssh = {std::move(host), std::move(user), port};
  b.project_root = std::move(root);
  return b;
}

// A terminal is a started one unless `draft` is passed as true, and blocked nodes are judged by
// that difference. No host means the terminal names no machine.
model::StoredNode terminal(std::uint64_t id, std::optional<std::string> host, bool draft = false) {
  model::StoredNode n;
  n.id = model::NodeId{id};
  n.kind = model::NodeKind::Terminal;
  n.title = "t";
  n.width = 480;
  n.height = 440;
  n.host = std::move(host);
  n.draft = draft;
  return n;
}

// Both lists replace what make() set up, in the order given and with repeated keys kept, which the
// tests on order and duplicates depend on.
model::WorkspaceDocument document_with(std::vector<model::HostBinding> hosts, std::vector<model::StoredNode> nodes = {}) {
  auto document = model::WorkspaceDocument::make({"S", "w", "/work/app"}, std::nullopt);
  document.hosts = std::move(hosts);
  document.nodes = std::move(nodes);
  return document;
}

TEST(MachineAddress, UserAndPortWhenSet) {
  EXPECT_EQ(address_of(binding("a", "devbox")), "devbox");
  EXPECT_EQ(address_of(binding("a", "devbox", "/x", "ana")), "ana@devbox");
  EXPECT_EQ(address_of(binding("a", "devbox", "/x", std::nullopt, 2222)), "devbox:2222");
  EXPECT_EQ(address_of(binding("a", "devbox", "/x", "ana", 2222)), "ana@devbox:2222");
  EXPECT_EQ(address_of(binding("a", "wsl:Ubuntu")), "wsl:Ubuntu");
  // The policy sees the bare host: the user before "@" and the port after ":" are taken off. The
  // colon in "wsl:Ubuntu" starts no port, so that name stays whole.
  EXPECT_EQ(policy_host("ana@devbox:2222"), "devbox");
  EXPECT_EQ(policy_host("wsl:Ubuntu"), "wsl:Ubuntu");
}

TEST(MachineAssessment, BrokenEntriesAreInvalidAndTheRestMeetThePolicy) {
  std::vector<std::string> asked;
  // A returned text is the refusal and nullopt lets the machine through. Each host asked about is
  // recorded, so the test can check both which entries reach the policy and their order: "lab.box"
  // before "gpu", as in the document and not in key order.
  const AttachPolicy forbids_gpu{.check_host = [&](std::string_view host) -> std::optional<std::string> {
    asked.emplace_back(host);
    if (host == "gpu") return "Your organisation does not allow working on gpu";
    return std::nullopt;
  }};
  // One entry per outcome: "lab" passes, "gpu" is refused by the policy, "rel" has a relative
  // project folder, and "twice" is bound two times. Terminal 4 names "gone", which has no binding
  // at all, and terminal 2 is a draft on the same broken machine as terminal 1.
  const auto document = document_with(
      {binding("lab", "lab.box"), binding("gpu", "ana@gpu"), binding("rel", "rel", "srv"), binding("twice", "a"),
       binding("twice", "b")},
      {terminal(1, "rel"), terminal(2, "rel", true), terminal(3, "lab"), terminal(4, "gone")});
  const auto open = assess_machines(document, forbids_gpu);
  EXPECT_EQ(open.states.at("lab"), MachineState{state::Allowed{}});
  EXPECT_EQ(open.states.at("gpu"), MachineState{state::Refused{"Your organisation does not allow working on gpu"}});
  EXPECT_TRUE(std::holds_alternative<state::Invalid>(open.states.at("rel")));
  EXPECT_TRUE(std::holds_alternative<state::Invalid>(open.states.at("twice")));
  // A machine that is only named by a terminal still gets a state, although the document's host
  // list lacks it.
  EXPECT_TRUE(std::holds_alternative<state::Invalid>(open.states.at("gone")));
  // Broken entries are never put to the policy.
  EXPECT_EQ(asked, (std::vector<std::string>{"lab.box", "gpu"}));
  // Only started terminals on an invalid machine are held back.
  EXPECT_EQ(open.blocked_nodes, (std::vector<model::NodeId>{model::NodeId{1}, model::NodeId{4}}));
  // Four of the five keys have a problem; only "lab" has none. A refusal counts as a problem too,
  // and a bound machine is labelled by its address and not its key, hence "ana@gpu" below.
  ASSERT_EQ(open.problems.size(), 4u);
  EXPECT_EQ(open.problems[0].first, "gone");  // no binding: the bare key
  EXPECT_EQ(open.problems[1].first, "ana@gpu");
}

TEST(MachineAssessment, APolicyProblemRefusesEveryMachine) {
  bool asked = false;
  // This callback would allow every host, so a refusal can only come from `problem`, and `asked`
  // staying false shows that the hosts were not checked one by one.
  const AttachPolicy broken{.problem = "bad signature", .check_host = [&](std::string_view) {
                              asked = true;
                              return std::optional<std::string>();
                            }};
  const auto open = assess_machines(document_with({binding("lab", "lab.box", "/x", "me", 22)}), broken);
  EXPECT_EQ(open.states.at("lab"), MachineState{state::Refused{"me@lab.box:22 can't be attached: bad signature"}});
  EXPECT_FALSE(asked);
  EXPECT_TRUE(assess_machines(document_with({}), {}).states.empty());
}

// Runs changed_machines on one machine "m" for each pair of old and new state, and checks whether
// the step is reported.
TEST(MachineAssessment, OnlyAllowedAndRefusedChangesAreActedOn) {
  using States = std::map<std::string, MachineState>;
  const MachineState allowed = state::Allowed{};
  const MachineState refused_a = state::Refused{"a"};
  const MachineState refused_b = state::Refused{"b"};
  const MachineState invalid = state::Invalid{"x"};
  struct Case {
    // Unset means that the machine was not in the earlier map, which differs from having been
    // there as Invalid.
    std::optional<MachineState> before;
    MachineState next;
    bool yielded;
  };
  // A new machine is reported when it is allowed or refused, while one that goes from Invalid to
  // Allowed is not. Two refusals count as a change when their reasons differ ("a" to "b"), because
  // Refused compares its reason.
  const Case cases[] = {
      {std::nullopt, allowed, true}, {std::nullopt, refused_a, true}, {std::nullopt, invalid, false},
      {allowed, allowed, false},     {refused_a, refused_a, false},   {refused_a, refused_b, true},
      {allowed, refused_a, true},    {refused_a, allowed, true},      {invalid, allowed, false},
      {refused_a, invalid, false},
  };
  for (const Case& c : cases) {
    States before;
    if (c.before) before.emplace("m", *c.before);
    const auto changed = changed_machines(before, States{{"m", c.next}});
    EXPECT_EQ(changed.size(), c.yielded ? 1u : 0u);
  }
  // A machine that has left the new map is not reported, even though it was allowed before.
  EXPECT_TRUE(changed_machines(States{{"gone", allowed}}, {}).empty());
}

TEST(MachineAssessment, TheHubsBindingComesFromAPassingEntry) {
  auto entry = binding("lab", "lab.box", "/srv/app", "me", 2222);
  entry.server_path = "/opt/k";
  // The second argument becomes the remote workspace id unchanged, while the folder, the ssh part
  // and the server path come from the entry. The server id is left empty.
  const auto remote = machine_binding(entry, "S");
  ASSERT_TRUE(remote);
  EXPECT_EQ(remote->ssh, entry.ssh);
  EXPECT_EQ(remote->remote_workspace_id, "S");
  EXPECT_EQ(remote->remote_project_root, "/srv/app");
  EXPECT_EQ(remote->server_path, "/opt/k");
  EXPECT_TRUE(remote->server_id.empty());
  // An entry that fails the check gives an error in place of a binding, with the key in front so
  // that the text can be shown alone.
  EXPECT_EQ(machine_binding(binding("lab", "lab.box", "srv"), "S").error(),
            "lab: the project folder must be an absolute path");
}

}  // namespace
}  // namespace korvale_desktop::canvas::attach

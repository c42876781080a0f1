// Canvas validation: one document per rule, each reporting its message; the
// order of the checks; and the rule for machine keys.
#include "model/validate.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "model/testing/test_util.h"

namespace model::validate {
namespace {

using workspace::HostBinding;
using workspace::WorkspaceDocument;

// A valid canvas: two terminals, a note, a portal, a rectangle, a stroke, a
// file tree and a label, with one machine attached.
WorkspaceDocument valid_canvas() {
  // The cases below change copies of this canvas, so it has to pass without any error. A new rule
  // that it breaks would add a message to nearly every expected list.
  WorkspaceDocument doc = WorkspaceDocument::make({"w1", "Web", "/home/me/web"});
  const NodeKind kinds[] = {NodeKind::Terminal,  NodeKind::Terminal, NodeKind::MarkdownNote, NodeKind::Portal,
                            NodeKind::Rectangle, NodeKind::Stroke,   NodeKind::FileTree,     NodeKind::Label};
  uint64_t id = 1;
  // Ids run from 1 in array order, so a node's index is its id less one: nodes[5] is stroke 6 and
  // nodes[1] is terminal 2.
  for (NodeKind kind : kinds) doc.nodes.push_back(testing::base_node(id++, kind, "node"));
  // base_node sets no points, and a stroke without any is an error.
  doc.nodes[5].stroke_points = {{0, 0}};
  // Must equal the key of the machine attached on the next line.
  doc.nodes[1].host = "lab";
  doc.hosts.push_back(HostBinding{"lab", {"lab.example", "me", 22}, "/srv/web", std::nullopt});
  // Covers the three connection kinds. The second runs from a note to a terminal, the reverse of
  // the others' terminal-first order, and the last joins a terminal to a file tree as Context.
  doc.connections = {{1, NodeId{1}, NodeId{2}, ConnectionKind::Peer},
                     {2, NodeId{3}, NodeId{1}, ConnectionKind::Context},
                     {3, NodeId{1}, NodeId{4}, ConnectionKind::Portal},
                     {4, NodeId{2}, NodeId{7}, ConnectionKind::Context}};
  doc.groups = {{1, "pair", {NodeId{1}, NodeId{2}}}};
  return doc;
}

// Compares through text(), so the tests pin the wording and the order of the errors along with the
// rules.
std::vector<std::string> messages(const WorkspaceDocument& doc) {
  std::vector<std::string> out;
  for (const ValidationError& e : validate_document(doc)) out.push_back(e.text());
  return out;
}

using Change = std::function<void(WorkspaceDocument&)>;
using Messages = std::vector<std::string>;

// The id must exist, as the lookup result is dereferenced unchecked. Adding nodes afterwards may
// invalidate the reference.
StoredNode& node(WorkspaceDocument& doc, uint64_t id) { return *doc.find_node(NodeId{id}); }

TEST(ValidateDocument, EachRuleReportsItsMessage) {
  // Stops the test if the starting canvas is not valid, since the case results would then mean
  // little.
  ASSERT_EQ(messages(valid_canvas()), Messages{});
  ASSERT_EQ(messages(WorkspaceDocument::make({"w", "n", "/"})), Messages{});

  struct Case {
    const char* rule;
    Change change;
    Messages expected;
  };
  // One character over the limit of 64. A case captures it by reference, so it has to outlive the
  // array.
  const std::string title65(65, 't');
  // The expected lists are complete: an additional error fails a case just as a missing one does.
  const Case cases[] = {
      {"schema too new", [](auto& d) { d.schema_version = 9; }, {"schema version 9 is newer than supported version 8"}},
      {"duplicate node id",
       [](auto& d) {
         // Connection 2 runs from node 3 to terminal 1. It was fine for a note but is forbidden
         // for a rectangle, hence the second message.
         d.nodes.push_back(testing::base_node(3, NodeKind::Rectangle, ""));  // 3 is now a rectangle
       },
       {"duplicate node id 3",
        "these nodes cannot be connected; a terminal connects to a terminal, a note, or a portal"}},
      {"empty name", [](auto& d) { node(d, 1).title = " \t\u3000"; }, {"node 1: name cannot be empty"}},
      {"name too long", [&](auto& d) { node(d, 8).title = title65; }, {"node 8: name must be 64 characters or fewer"}},
      {"empty stroke",
       [](auto& d) { node(d, 6).stroke_points.clear(); },
       {"stroke node 6 must contain at least one point"}},
      {"device without platform",
       [](auto& d) { node(d, 4).portal_device = node::device::Ios{"iPhone"}; },
       {"device portal 4 names a device with no platform"}},
      {"missing node",
       [](auto& d) {
         // The source exists, so the missing target is the one reported.
         d.connections.push_back({5, NodeId{1}, NodeId{99}, ConnectionKind::Peer});
       },
       {"connection references missing node 99"}},
      {"self connection",
       [](auto& d) {
         // Two terminals would fit Peer, but the self check comes first and ends the checks for
         // this connection.
         d.connections.push_back({5, NodeId{2}, NodeId{2}, ConnectionKind::Peer});
       },
       {"a node cannot connect to itself (2)"}},
      {"duplicate connection",
       [](auto& d) {
         // Reverses connection 1, which joins 1 to 2. The message keeps the new direction.
         d.connections.push_back({5, NodeId{2}, NodeId{1}, ConnectionKind::Peer});
       },
       {"these nodes are already connected (2, 1)"}},
      {"forbidden connection",
       [](auto& d) {
         // No connection kind would do here, since a terminal and a rectangle cannot be joined at
         // all.
         d.connections.push_back({5, NodeId{1}, NodeId{5}, ConnectionKind::Context});
       },
       {"these nodes cannot be connected; a terminal connects to a terminal, a note, or a portal"}},
      {"kind mismatch",
       [](auto& d) { d.connections[1].kind = ConnectionKind::Peer; },
       {"connection kind does not match its endpoint types (3, 1)"}},
      {"small group",
       [](auto& d) {
         // Node 3 exists and is in no other group, so size is the one rule broken.
         d.groups.push_back({2, "one", {NodeId{3}}});
       },
       {"a group needs at least two nodes"}},
      {"member in two groups",
       [](auto& d) {
         // Node 3 is free, while node 2 already belongs to the group "pair".
         d.groups.push_back({2, "again", {NodeId{3}, NodeId{2}}});
       },
       {"member 2 belongs to another group"}},
      {"group missing node",
       [](auto& d) {
         // Two entries satisfy the size rule even though one of them does not exist.
         d.groups.push_back({2, "ghost", {NodeId{3}, NodeId{42}}});
       },
       {"group references missing node 42"}},
      {"remote with machines",
       [](auto& d) { d.remote_binding = workspace::RemoteBinding::for_address("build-7", "w1", "/srv"); },
       {"a remote canvas cannot have attached machines"}},
      {"bad machine name",
       [](auto& d) {
         // The capital letter is the sole fault: "/" is an absolute path, and the host name "h"
         // passes with no user or port.
         d.hosts.push_back({"Lab2", {"h", {}, {}}, "/", {}});
       },
       {"machine name \"Lab2\" must be 1 to 32 lowercase letters, digits, - or _, start with a letter or digit, "
        "and not be \"local\""}},
      {"duplicate machine",
       [](auto& d) {
         d.hosts.push_back({"lab", {"h", {}, {}}, "/", {}});
       },
       {"two attached machines are both named \"lab\""}},
      {"relative project root",
       [](auto& d) { d.hosts[0].project_root = "~/web"; },
       {"machine \"lab\": the project folder must be an absolute path"}},
      {"not an ssh host",
       [](auto& d) { d.hosts[0].ssh.port = 0; },
       {"machine \"lab\": not an SSH host (an empty name, one starting with -, or port 0)"}},
      {"unattached machine",
       [](auto& d) { node(d, 7).host = "elsewhere"; },
       {"node 7 names a machine that is not attached to this canvas (\"elsewhere\")"}},
      {"cannot run remote",
       [](auto& d) { node(d, 3).host = "lab"; },
       {"node 3 cannot run on another machine; only terminals and file nodes can"}},
  };
  for (const Case& c : cases) {
    WorkspaceDocument doc = valid_canvas();
    c.change(doc);
    // Taken after the change, so the comparison below sees what validation did and not what the
    // case did.
    const WorkspaceDocument before = doc;
    EXPECT_EQ(messages(doc), c.expected) << c.rule;
    EXPECT_EQ(doc, before) << c.rule;  // validation changes nothing
  }
}

TEST(ValidateDocument, EdgesOfTheRules) {
  struct Case {
    const char* what;
    Change change;
    Messages expected;
  };
  const Case cases[] = {
      {"a rectangle may have an empty title", [](auto& d) { node(d, 5).title = ""; }, {}},
      {"64 characters of any script pass",
       [](auto& d) {
         node(d, 1).title.clear();
         // 64 characters of three UTF-8 bytes each: a limit counted in bytes would refuse this
         // title.
         for (int k = 0; k < 64; ++k) node(d, 1).title += "\u4e16";
       },
       {}},
      {"both ends missing: one error, for the source",
       [](auto& d) {
         // The check moves on after the missing source, so 71 is not mentioned.
         d.connections.push_back({5, NodeId{70}, NodeId{71}, ConnectionKind::Peer});
       },
       {"connection references missing node 70"}},
      {"a repeated pair is still kind-checked",
       [](auto& d) {
         // Two terminals need Peer, so this breaks two rules. The duplicate is reported first
         // because it is checked first.
         d.connections.push_back({5, NodeId{2}, NodeId{1}, ConnectionKind::Context});
       },
       {"these nodes are already connected (2, 1)", "connection kind does not match its endpoint types (2, 1)"}},
      {"note to note whatever the kind",
       [](auto& d) {
         // Neither end is a terminal, so both orders tried by required_kind give nothing, and the
         // given kind is not looked at.
         d.connections.push_back({5, NodeId{3}, NodeId{7}, ConnectionKind::Context});
       },
       {"these nodes cannot be connected; a terminal connects to a terminal, a note, or a portal"}},
      {"a member twice in one group",
       [](auto& d) { d.groups[0].members.push_back(NodeId{1}); },
       {"member 1 belongs to another group"}},
      {"an empty group",
       [](auto& d) {
         // One error for the size; the empty group name is not checked.
         d.groups.push_back({2, "", {}});
       },
       {"a group needs at least two nodes"}},
      {"remote canvas still checks its machines",
       [](auto& d) {
         d.remote_binding = workspace::RemoteBinding::for_address("b", "w", "/");
         // Key, host alias and folder each break a rule. The messages follow the order of checks:
         // remote canvas first, then key, folder and SSH host.
         d.hosts.push_back({"-x", {"-h", {}, {}}, "", {}});
       },
       {"a remote canvas cannot have attached machines",
        "machine name \"-x\" must be 1 to 32 lowercase letters, digits, - or _, start with a letter or digit, and "
        "not be \"local\"",
        "machine \"-x\": the project folder must be an absolute path",
        "machine \"-x\": not an SSH host (an empty name, one starting with -, or port 0)"}},
      {"a bad key repeated is both bad and repeated",
       [](auto& d) {
         d.hosts.push_back({"Lab", {"h", {}, {}}, "/", {}});
         // The second copy reports its bad key before the repetition, so the duplicate message
         // comes last.
         d.hosts.push_back({"Lab", {"h", {}, {}}, "/", {}});
       },
       {"machine name \"Lab\" must be 1 to 32 lowercase letters, digits, - or _, start with a letter or digit, and "
        "not be \"local\"",
        "machine name \"Lab\" must be 1 to 32 lowercase letters, digits, - or _, start with a letter or digit, and "
        "not be \"local\"",
        "two attached machines are both named \"Lab\""}},
      {"no machines at all",
       [](auto& d) { d.hosts.clear(); },
       {"node 2 names a machine that is not attached to this canvas (\"lab\")"}},
  };
  for (const Case& c : cases) {
    WorkspaceDocument doc = valid_canvas();
    c.change(doc);
    EXPECT_EQ(messages(doc), c.expected) << c.what;
  }

  // Nodes with no nodes: every connection and member is missing.
  WorkspaceDocument empty = valid_canvas();
  // Node 2 goes too, and with it the canvas's one reference to a machine, so clearing the machines
  // adds no error.
  empty.nodes.clear();
  empty.hosts.clear();
  // The four connections report their sources 1, 3, 1 and 2 in stored order and skip their
  // targets; the group then reports each of its members.
  EXPECT_EQ(messages(empty), (Messages{"connection references missing node 1", "connection references missing node 3",
                                       "connection references missing node 1", "connection references missing node 2",
                                       "group references missing node 1", "group references missing node 2"}));
}

TEST(ValidateDocument, ProjectFoldersAndSshTargets) {
  struct Case {
    const char* root;
    bool absolute;
  };
  // "~/web" is not expanded and so counts as relative. "C:" is too short, and "C:work" has a drive
  // but no separator after it.
  const Case roots[] = {{"/srv", true},   {"C:\\work", true}, {"c:/work", true}, {"web", false},
                        {"~/web", false}, {"C:", false},      {"", false},       {"C:work", false}};
  for (const Case& c : roots) {
    WorkspaceDocument doc = valid_canvas();
    doc.hosts[0].project_root = c.root;
    // Nothing but the folder differs from the valid canvas, so an empty list means it was
    // accepted.
    EXPECT_EQ(messages(doc).empty(), c.absolute) << c.root;
  }

  struct Ssh {
    workspace::SshConnectionReference ssh;
    bool ok;
  };
  // An empty user fails where an absent one passes, and a lone no-break space counts as blank. The
  // leading space in " lab" does no harm, because the name is not blank and does not start with a
  // dash.
  const Ssh targets[] = {{{" lab", std::nullopt, std::nullopt}, true},
                         {{"   ", std::nullopt, std::nullopt}, false},
                         {{"-oProxyCommand=x", std::nullopt, std::nullopt}, false},
                         {{"lab", "", std::nullopt}, false},
                         {{"lab", "\u00a0", std::nullopt}, false},
                         {{"lab", "-l", std::nullopt}, false},
                         {{"lab", "me", 2222}, true}};
  for (const Ssh& t : targets) {
    WorkspaceDocument doc = valid_canvas();
    // Replaces the whole reference, so the valid canvas's user and port do not carry over into a
    // case.
    doc.hosts[0].ssh = t.ssh;
    EXPECT_EQ(messages(doc).empty(), t.ok) << t.ssh.host_alias;
  }
}

TEST(ValidateDocument, OnlyMachineErrorsAreAboutMachines) {
  WorkspaceDocument doc = valid_canvas();
  // This and the next two changes break one rule each: the schema version, then the name of node
  // 1, then the host on note 3. Nodes are checked in order, so the errors come out in that
  // sequence.
  doc.schema_version = 10;
  node(doc, 1).title = "";
  node(doc, 3).host = "lab";
  const auto errors = validate_document(doc);
  // Must stop the test on failure, because the lines below index three elements.
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_FALSE(errors[0].about_machines());
  EXPECT_FALSE(errors[1].about_machines());
  EXPECT_TRUE(errors[2].about_machines());
  // Compares the whole error, so it also checks that node, other and key were left at their
  // defaults.
  EXPECT_EQ(errors[0], (ValidationError{.kind = ValidationError::Kind::SchemaTooNew, .found = 10, .limit = 8}));
}

TEST(IsValidHostKey, TheRule) {
  // Pairs sit on each side of a rule: 32 and 33 bytes, "localhost" and "local", an underscore
  // inside a key and one at its start. "Local" fails for its capital, not for the reserved word.
  const std::pair<std::string, bool> cases[] = {
      {"a", true},
      {"7", true},
      {"lab-2_x", true},
      {std::string(32, 'k'), true},
      {"localhost", true},
      {"", false},
      {"local", false},
      {"Local", false},
      {"-lab", false},
      {"_lab", false},
      {"my lab", false},
      {"lab.x", false},
      {std::string(33, 'k'), false},
      {"l\u00e4b", false},
      {"LAB", false},
  };
  for (const auto& [key, ok] : cases) EXPECT_EQ(is_valid_host_key(key), ok) << key;
}

}  // namespace
}  // namespace model::validate

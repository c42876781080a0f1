// Machines attached to a canvas: their keys, checks and the nodes on them.
#include "app_core/registry/hosts.h"

#include <gtest/gtest.h>

#include "app_core/testing/test_util.h"

namespace app_core::hosts {
namespace {

using fixture::canvas;
using fixture::id;
using fixture::node;
using fixture::note;
using fixture::terminal;
using model::NodeKind;
using registry_ops::RemoteSpec;

// User and port stay unset unless given, which same_machine treats as different from any set
// value.
RemoteSpec at(std::string host, std::string path, std::optional<std::string> user = std::nullopt,
              std::optional<uint16_t> port = std::nullopt) {
  return RemoteSpec{std::move(host), std::move(path), std::move(user), port};
}

TEST(MachineKeys, SlugsOfTheHost) {
  const std::vector<std::string> none;
  EXPECT_EQ(key_for("Build.Box-1", none), "build-box-1");
  // "wsl:" turns into "wsl-", and the "." in the version into a dash.
  EXPECT_EQ(key_for("wsl:Ubuntu-22.04", none), "wsl-ubuntu-22-04");
  EXPECT_EQ(key_for("...", none), "machine");
  EXPECT_EQ(key_for("local", none), "local-2");
  // Underscores go at both ends, though one inside a slug is kept.
  EXPECT_EQ(key_for("_x_", none), "x");
  // 40 letters are cut to the 29-byte limit for a key's base.
  EXPECT_EQ(key_for(std::string(40, 'a'), none), std::string(29, 'a'));
  const std::vector<std::string> used = {"box", "box-2"};
  // Lower case comes before the comparison, so "BOX" meets the used "box", then "box-2", and
  // settles on "box-3".
  EXPECT_EQ(key_for("BOX", used), "box-3");
  EXPECT_EQ(key_for("dev@Höst", none), "dev-h-st");  // one "-" per character, not per byte
}

TEST(MachineAttach, MakesTheBindingAndRefusesDuplicates) {
  // One document serves all the attaches below, so each builds on the machines already there.
  model::WorkspaceDocument doc = canvas();
  EXPECT_EQ(attach(doc, at("box", "/srv/app/")).value(),
            (model::HostBinding{"box", {"box", std::nullopt, std::nullopt}, "/srv/app", std::nullopt}));
  // Trailing slashes are dropped down to the last one, so "//" becomes the root.
  EXPECT_EQ(attach(doc, at("root", "//")).value().project_root, "/");
  // Refused although the folder differs, because host, user and port decide. The message has the
  // host as typed and the key of the existing binding.
  EXPECT_EQ(attach(doc, at("BOX", "/other")).error(), "BOX is already attached to this canvas, as box");
  // Another port makes another machine, but the slug is the same, hence the numbered key.
  const model::HostBinding other_port = attach(doc, at("box", "/srv", std::nullopt, 2222)).value();
  EXPECT_EQ(other_port.key, "box-2");
  // "~/app" counts as relative, since a path must start with "/" or a drive. The message names the
  // machine without "wsl:".
  for (const char* relative : {"app", "~/app", ""}) {
    EXPECT_EQ(attach(doc, at("wsl:Ubuntu", relative)).error(),
              "Write the project folder on Ubuntu as an absolute path, such as /home/me/app");
  }
  // The slug drops the dash and gives the valid key "x"; the host text "-x" is what fails.
  EXPECT_EQ(attach(doc, at("-x", "/srv")).error(), "x: not an SSH host");
  // "box", "root" and "box-2": the refused attempts left nothing behind.
  EXPECT_EQ(doc.hosts.size(), 3u);

  model::WorkspaceDocument remote = canvas();
  remote.remote_binding = model::RemoteBinding::for_address("far", "w", "/srv");
  // The empty folder would be refused too, so this text shows that the remote canvas is checked
  // first.
  EXPECT_EQ(attach(remote, at("box", "")).error(),
            "A canvas on a remote computer can't have machines attached; attach to a local canvas");
}

TEST(MachineAttach, CheckBindingRules) {
  // An empty error means the binding is accepted. Each refused case breaks one rule and leaves the
  // other fields usable, so the text shows which check fired.
  const struct {
    model::HostBinding binding;
    std::string error;
  } cases[] = {
      {{"box", {"box", "me", 22}, "/srv", std::nullopt}, ""},
      {{"box", {"box", std::nullopt, std::nullopt}, "C:\\work", std::nullopt}, ""},
      {{"Box", {"box", std::nullopt, std::nullopt}, "/srv", std::nullopt}, "\"Box\" is not a valid machine name"},
      {{"local", {"box", std::nullopt, std::nullopt}, "/srv", std::nullopt}, "\"local\" is not a valid machine name"},
      {{"box", {" ", std::nullopt, std::nullopt}, "/srv", std::nullopt}, "box: not an SSH host"},
      {{"box", {"box", "  ", std::nullopt}, "/srv", std::nullopt}, "box: not an SSH host"},
      {{"box", {"box", std::nullopt, 0}, "/srv", std::nullopt}, "box: not an SSH host"},
      {{"box", {"box", std::nullopt, std::nullopt}, "srv", std::nullopt},
       "box: the project folder must be an absolute path"},
      {{"box", {"box", std::nullopt, std::nullopt}, "C:", std::nullopt},
       "box: the project folder must be an absolute path"},
  };
  for (const auto& c : cases) {
    auto checked = check_binding(c.binding);
    EXPECT_EQ(checked ? std::string() : checked.error(), c.error) << c.binding.key;
  }
}

TEST(MachineNodes, DetachBringsNodesHomeAsDrafts) {
  // Two nodes will go to the machine and the terminal "Home" stays here, to show that detaching
  // touches only nodes with the key.
  model::WorkspaceDocument doc = canvas({terminal(1, "T"), node(2, NodeKind::FileTree, "F"), terminal(3, "Home")});
  ASSERT_TRUE(attach(doc, at("lab", "/srv")));
  doc.nodes[0].host = "lab";
  doc.nodes[0].agent_session = model::node::AgentSession{"s"};
  doc.nodes[1].host = "lab";
  auto detached = detach(doc, "lab");
  ASSERT_TRUE(detached);
  // Both nodes are reported in document order, whatever their kind.
  EXPECT_EQ(detached->nodes, (std::vector<model::NodeId>{id(1), id(2)}));
  EXPECT_TRUE(doc.hosts.empty());
  EXPECT_EQ(doc.nodes[0].host, std::nullopt);
  EXPECT_TRUE(doc.nodes[0].draft);
  EXPECT_EQ(doc.nodes[0].agent_session, std::nullopt);
  // The file tree lost its host like the terminal but is no draft, and "Home" was not touched.
  EXPECT_FALSE(doc.nodes[1].draft);
  EXPECT_FALSE(doc.nodes[2].draft);

  // A key only nodes still name.
  doc.nodes[2].host = "ghost";
  // "ghost" has no binding, but a node carries it, which is enough; "nobody" is known to neither
  // and is refused.
  auto ghost = detach(doc, "ghost");
  ASSERT_TRUE(ghost);
  EXPECT_EQ(ghost->binding, (model::HostBinding{"ghost", {"ghost", std::nullopt, std::nullopt}, "", std::nullopt}));
  EXPECT_EQ(detach(doc, "nobody").error(), "nobody is not attached to this canvas");
}

TEST(MachineNodes, SetNodeHostAndStrayHosts) {
  model::WorkspaceDocument doc = canvas({terminal(1, "T"), note(2, "N")});
  ASSERT_TRUE(attach(doc, at("lab", "/srv")));
  // Node 9 does not exist either: the key is checked before the node.
  EXPECT_EQ(set_node_host(doc, id(9), "gpu").error(), "gpu is not attached to this canvas");
  EXPECT_EQ(set_node_host(doc, id(9), "lab").error(), "That node is no longer on the canvas");
  EXPECT_EQ(set_node_host(doc, id(2), "lab").error(), "Only terminals and file nodes can run on another machine");
  doc.nodes[0].agent_session = model::node::AgentSession{"s"};
  EXPECT_TRUE(set_node_host(doc, id(1), "lab").value());
  EXPECT_EQ(doc.nodes[0].agent_session, std::nullopt);
  // A second call with the same host changes nothing, so the new session must survive it, unlike
  // the one cleared above.
  doc.nodes[0].agent_session = model::node::AgentSession{"kept"};
  EXPECT_FALSE(set_node_host(doc, id(1), "lab").value());
  EXPECT_EQ(doc.nodes[0].agent_session, model::node::AgentSession{"kept"});
  EXPECT_TRUE(set_node_host(doc, id(1), std::nullopt).value());
  EXPECT_FALSE(set_node_host(doc, id(1), std::nullopt).value());

  doc.hosts[0].ssh.port = 0;  // a stored binding that went bad
  EXPECT_EQ(set_node_host(doc, id(1), "lab").error(), "lab: not an SSH host");

  // Written straight into the document, because set_node_host refuses a note.
  doc.nodes[1].host = "lab";
  EXPECT_TRUE(clear_stray_hosts(doc));
  EXPECT_EQ(doc.nodes[1].host, std::nullopt);
  // The first pass left nothing to drop.
  EXPECT_FALSE(clear_stray_hosts(doc));
}

}  // namespace
}  // namespace app_core::hosts

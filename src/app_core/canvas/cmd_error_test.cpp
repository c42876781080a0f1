// Every refusal text of the canvas commands and of the registry operations.
#include "app_core/canvas/cmd_error.h"

#include <gtest/gtest.h>

#include "app_core/registry/registry_error.h"

namespace app_core {
namespace {

using K = CmdError::Kind;

// Pins each sentence word for word, so changing a text in to_string means changing its row here
// too. The rows are written by hand and nothing forces a new kind into the table; add its row
// together with the enumerator. HostFailed and BadColor have a second row for an empty payload,
// which must neither be replaced by other words nor drop the brackets.
TEST(CmdErrorText, EveryKindInOneTable) {
  const struct {
    CmdError error;
    std::string text;
  } cases[] = {
      {CmdError::node_gone(model::NodeId{7}), "That node is no longer on the canvas"},
      {CmdError::locked("Build agent"), "\"Build agent\" is locked. Unlock it to change it"},
      {CmdError::of(K::EmptyName), "Name cannot be empty"},
      {CmdError::of(K::NameTooLong), "Name must be 64 characters or fewer"},
      {CmdError::duplicate_name("Shell"), "A node named \"Shell\" already exists"},
      {CmdError::of(K::SelfConnection), "a node cannot connect to itself"},
      {CmdError::of(K::CannotConnect),
       "these nodes cannot be connected; a terminal connects to a terminal, a note, or a portal"},
      {CmdError::of(K::AlreadyConnected), "these nodes are already connected"},
      {CmdError::of(K::ConnectionGone), "That connection no longer exists"},
      {CmdError::of(K::GroupTooSmall), "a group needs at least two nodes"},
      {CmdError::of(K::NotTerminal), "only terminals can run an agent"},
      {CmdError::of(K::NotPortal), "only portals open web pages"},
      {CmdError::of(K::NotFileNode), "that is not a file node"},
      {CmdError::path_outside_project("../secrets"),
       "file paths are relative to the project and stay inside it (../secrets)"},
      {CmdError::host_failed("lab is not attached to this canvas"), "lab is not attached to this canvas"},
      {CmdError::host_failed(""), ""},
      {CmdError::bad_slot(10), "views are kept in slots 1 to 9"},
      {CmdError::in_other_group(model::NodeId{12}), "member 12 belongs to another group"},
      {CmdError::of(K::GroupGone), "That group no longer exists"},
      {CmdError::bad_color(""), "Colours are #rrggbb hex values ()"},
      {CmdError::bad_color("red"), "Colours are #rrggbb hex values (red)"},
      {CmdError::of(K::NotText), "only labels and text blocks hold words"},
      {CmdError::of(K::TextTooLong), "Text must be 4000 characters or fewer"},
      {CmdError::of(K::NotNote), "only notes keep where they are read from"},
  };
  for (const auto& c : cases) {
    // EXPECT rather than ASSERT lets the loop go on, so one run reports every row that differs.
    EXPECT_EQ(c.error.to_string(), c.text);
    // This goes through the formatter specialization instead of calling to_string directly, and so
    // guards the second way a refusal becomes text.
    EXPECT_EQ(fmt::format("{}", c.error), c.text);
  }
}

// These errors are bare enumerators without a payload, so each has one constant sentence, and they
// are formatted directly through fmt.
TEST(RegistryOpErrorText, EveryKindInOneTable) {
  using registry_ops::RegistryOpError;
  // The first two sentences match those of CmdError's EmptyName and NameTooLong. They are pinned
  // in both tables, so rewording one set alone would make the two name checks speak differently.
  const struct {
    RegistryOpError error;
    // A view is enough here because the texts are string literals, which live as long as the
    // program.
    std::string_view text;
  } cases[] = {
      {RegistryOpError::EmptyName, "Name cannot be empty"},
      {RegistryOpError::NameTooLong, "Name must be 64 characters or fewer"},
      {RegistryOpError::Missing, "That item is no longer in the sidebar"},
      {RegistryOpError::OtherWorkspace, "canvas can only move within its workspace"},
      {RegistryOpError::BadRemote,
       "Write the remote project as host:/path, user@host:/path, user@host:2222:/path (another SSH port) or "
       "wsl:<distro>:/path, or just the host to pick a folder"},
      {RegistryOpError::RemoteCanvasMachines,
       "A canvas on a remote computer can't have machines attached; attach to a local canvas"},
  };
  for (const auto& c : cases) EXPECT_EQ(fmt::format("{}", c.error), c.text);
}

}  // namespace
}  // namespace app_core

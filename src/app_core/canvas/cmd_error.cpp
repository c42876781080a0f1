/*
 * Turns a refusal into its sentence for the user with one switch over the kind, splicing in the
 * payload where the sentence has room for it. The fmt formatter in the header calls the same
 * function, so logging and display cannot drift apart.
 */
#include "app_core/canvas/cmd_error.h"

namespace app_core {

std::string CmdError::to_string() const {
  using K = Kind;
  // With no default case, a compiler that warns about unhandled enumerators can point out a kind
  // without a text. A value outside the enum falls through to the empty string.
  switch (kind) {
    case K::NodeGone:
      return "That node is no longer on the canvas";
    case K::Locked:
      // The title is spliced in unchecked: a Locked error built through of() would show an empty
      // pair of quotes.
      return fmt::format("\"{}\" is locked. Unlock it to change it", text);
    case K::EmptyName:
      return "Name cannot be empty";
    case K::NameTooLong:
      return "Name must be 64 characters or fewer";
    case K::DuplicateName:
      return fmt::format("A node named \"{}\" already exists", text);
    case K::SelfConnection:
      return "a node cannot connect to itself";
    case K::CannotConnect:
      return "these nodes cannot be connected; a terminal connects to a terminal, a note, or a portal";
    case K::AlreadyConnected:
      return "these nodes are already connected";
    case K::ConnectionGone:
      return "That connection no longer exists";
    case K::GroupTooSmall:
      return "a group needs at least two nodes";
    case K::NotTerminal:
      return "only terminals can run an agent";
    case K::NotPortal:
      return "only portals open web pages";
    case K::NotFileNode:
      return "that is not a file node";
    case K::PathOutsideProject:
      return fmt::format("file paths are relative to the project and stay inside it ({})", text);
    case K::HostFailed:
      // Passed on untouched, so an empty host message gives an empty notice.
      return text;
    case K::BadSlot:
      // The refused slot stays in the error but is not shown.
      return "views are kept in slots 1 to 9";
    case K::InOtherGroup:
      return fmt::format("member {} belongs to another group", node);
    case K::GroupGone:
      return "That group no longer exists";
    case K::BadColor:
      return fmt::format("Colours are #rrggbb hex values ({})", text);
    case K::NotText:
      return "only labels and text blocks hold words";
    case K::TextTooLong:
      return fmt::format("Text must be {} characters or fewer", kTextLimit);
    case K::NotNote:
      return "only notes keep where they are read from";
  }
  return {};
}

}  // namespace app_core

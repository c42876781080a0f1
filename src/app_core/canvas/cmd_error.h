#pragma once

#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "model/ids.h"

// The refusal of a canvas command: one kind, its payload, and one fixed text
// for the user, shown unchanged as the canvas's one-line notice.
namespace app_core {

// Words of a label or text block.
inline constexpr size_t kTextLimit = 4000;  // characters

struct CmdError {
  enum class Kind : uint8_t {
    NodeGone,            // node
    Locked,              // text: the node's title
    EmptyName,           //
    NameTooLong,         //
    DuplicateName,       // text: the trimmed name
    SelfConnection,      //
    CannotConnect,       //
    AlreadyConnected,    //
    ConnectionGone,      //
    GroupTooSmall,       //
    NotTerminal,         //
    NotPortal,           //
    NotFileNode,         //
    PathOutsideProject,  // text: the refused path
    HostFailed,          // text: the machine operation's own message
    BadSlot,             // slot
    InOtherGroup,        // node
    GroupGone,           //
    BadColor,            // text: the colour as given
    NotText,             //
    TextTooLong,         //
    NotNote,             //
  };

  Kind kind = Kind::NodeGone;
  model::NodeId node;
  std::string text;
  uint8_t slot = 0;

  static CmdError of(Kind kind) { return CmdError{kind, {}, {}, 0}; }
  static CmdError node_gone(model::NodeId id) { return CmdError{Kind::NodeGone, id, {}, 0}; }
  static CmdError locked(std::string title) { return CmdError{Kind::Locked, {}, std::move(title), 0}; }
  static CmdError duplicate_name(std::string name) { return CmdError{Kind::DuplicateName, {}, std::move(name), 0}; }
  static CmdError path_outside_project(std::string path) {
    return CmdError{Kind::PathOutsideProject, {}, std::move(path), 0};
  }
  static CmdError host_failed(std::string message) { return CmdError{Kind::HostFailed, {}, std::move(message), 0}; }
  static CmdError bad_slot(uint8_t slot) { return CmdError{Kind::BadSlot, {}, {}, slot}; }
  static CmdError in_other_group(model::NodeId id) { return CmdError{Kind::InOtherGroup, id, {}, 0}; }
  static CmdError bad_color(std::string color) { return CmdError{Kind::BadColor, {}, std::move(color), 0}; }

  // The user's text, e.g. "\"Build agent\" is locked. Unlock it to change it".
  std::string to_string() const;

  friend bool operator==(const CmdError&, const CmdError&) = default;
};

}  // namespace app_core

template <>
struct fmt::formatter<app_core::CmdError> : fmt::formatter<std::string> {
  auto format(const app_core::CmdError& error, fmt::format_context& ctx) const {
    return fmt::formatter<std::string>::format(error.to_string(), ctx);
  }
};

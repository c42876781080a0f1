#pragma once

#include <string>

// What the canvas surface asks of the window around it: its context menu
// and commands open the main window's sheets, which the canvas does not
// own. The surface emits these; the workbench subscribes and opens them.
namespace korvale_desktop::canvas::surface {

struct OpenAgentAccounts {
  friend bool operator==(const OpenAgentAccounts&, const OpenAgentAccounts&) = default;
};

struct OpenRoles {
  bool new_role = false;  // opens on a new role rather than the list
  friend bool operator==(const OpenRoles&, const OpenRoles&) = default;
};

// The palette's sheets of the main window.
struct OpenPrivacy {
  friend bool operator==(const OpenPrivacy&, const OpenPrivacy&) = default;
};
struct OpenSupport {
  friend bool operator==(const OpenSupport&, const OpenSupport&) = default;
};
struct OpenCompanion {
  friend bool operator==(const OpenCompanion&, const OpenCompanion&) = default;
};
struct OpenSync {
  friend bool operator==(const OpenSync&, const OpenSync&) = default;
};
struct OpenTeam {
  friend bool operator==(const OpenTeam&, const OpenTeam&) = default;
};
struct OpenAbout {
  friend bool operator==(const OpenAbout&, const OpenAbout&) = default;
};

// The welcome card's "Open a project folder…".
struct OpenProject {
  friend bool operator==(const OpenProject&, const OpenProject&) = default;
};

// The canvas adopted the host's copy of its document: the window reads it
// again into a new view.
struct ReloadCanvas {
  friend bool operator==(const ReloadCanvas&, const ReloadCanvas&) = default;
};

// The user confirmed detaching a machine from the canvas, which has let go
// of it already.
struct MachineDetached {
  std::string key;              // the machine's key on this canvas (host bindings, relay_off)
  std::string address;          // its address text, as the canvas's attached hosts keep it
  bool still_attached = false;  // another host binding of the canvas uses the address
  friend bool operator==(const MachineDetached&, const MachineDetached&) = default;
};

}  // namespace korvale_desktop::canvas::surface

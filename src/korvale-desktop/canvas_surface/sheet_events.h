#pragma once

// What the canvas surface asks of the window around it: its context menu
// and commands open the main window's sheets, which the canvas does not
// own. The surface emits these; the workbench subscribes and opens them.
namespace korvale_desktop::canvas_surface {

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

}  // namespace korvale_desktop::canvas_surface

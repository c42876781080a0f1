#pragma once

#include <functional>
#include <memory>
#include <string>

#include "agents/roles/roles.h"
#include "app_core/canvas/terminal_grid.h"
#include "audit/action.h"
#include "entitlement/effective.h"
#include "korvale-desktop/canvas/agents/nodes/attention_notice.h"
#include "korvale-desktop/canvas/paint/frame/note_look.h"
#include "korvale-desktop/crew/census/counter.h"
#include "korvale-desktop/crew/launch/launch_for.h"
#include "korvale-desktop/crew/manifests/manifests.h"
#include "korvale-desktop/machines/terminal_hub/hub.h"
#include "store/writer.h"

namespace gui {
class TextSystem;
}

namespace korvale_desktop::crew::caps {
class Caps;
}
namespace korvale_desktop::crew::accounts {
class Accounts;
}
namespace korvale_desktop::cloud::companion {
struct Shared;
}
namespace korvale_desktop::desk::askpass {
class AskpassServer;
}

namespace korvale_desktop::canvas {

// What the view needs from the program around it. Every callback may be
// empty (the view then logs what it could not do); all but `foreground` are
// called on the UI thread.
struct ViewDeps {
  machines::terminal_hub::TerminalHub hub;
  // The desktop's one document writer.
  std::shared_ptr<const store::DocumentWriter> writer;
  // Asks the window to paint the view again.
  std::function<void()> redraw;
  // Appends an audit record (launch_refused, agent_changed_canvas).
  std::function<void(audit::Action)> audit;
  // Shows a desktop notification; called once per notice.
  std::function<void(const Notice&)> notify;
  // Plays one sound after a pass's notifications.
  std::function<void(Cue)> cue;
  // Width of one terminal cell in canvas units (for the terminal grid),
  // measured before the view is made: a terminal launched before the first
  // paint gets the grid it keeps, not one resized a moment later.
  float cell_width = app_core::terminal_grid::kCellWidth;
  // Measures the text a note grows to show (UI thread); none: the rows are
  // estimated from its characters.
  gui::TextSystem* text_system = nullptr;
  // What agent launches read of this computer beyond the document.
  crew::launch::LaunchContext launch;
  // The running agents on every host, which the concurrency caps count;
  // the view adds its own hub to it.
  crew::census::AgentCounter census;
  // The caps in force; none: no caps.
  std::shared_ptr<const crew::caps::Caps> caps;
  // Reads the canvas again from its document file into a new view, after
  // the host's copy of a canvas kept on a host replaced it there.
  std::function<void()> reload_canvas;
  // Puts a terminal program's clipboard text on the system clipboard.
  std::function<void(std::string)> clipboard;
  // Runs the jobs' work off the UI thread (the UI framework's background
  // executor); unset: a thread of the view's own per job.
  std::function<void(std::function<void()>)> background;
  // Hands a finished job's result to the UI thread (the UI framework's
  // foreground executor); unset: the view's own inbox, emptied by
  // periodic().tick() and background().drain().
  std::function<void(std::function<void()>)> foreground;
  // How notes look unless they have a style of their own (the user's note
  // settings); unset: the built-in look.
  std::function<note_look::NoteDefaults()> note_defaults;
  // The policy in force, asked afresh before each act it governs (the
  // workbench's effective policy); unset: no organisation or managed policy.
  std::function<entitlement::Effective()> policy;
  // The agent manifests in force (the workbench's); none: the built-in ones.
  crew::manifests::Manifests manifests;
  // The role library (own roles, then usable team roles), read afresh for
  // each menu; unset: the built-in roles only.
  std::function<std::vector<::agents::roles::AgentRole>()> role_library;
  // The user's agent accounts (the desktop's store); none: no accounts, and
  // no key in use to record or rotate.
  std::shared_ptr<crew::accounts::Accounts> accounts;
  // The paired devices the agents' news goes to; none: no companion.
  std::shared_ptr<cloud::companion::Shared> companion;
  // The askpass broker the machines' git access asks through (start-up's);
  // none: no broker asks.
  std::shared_ptr<const desk::askpass::AskpassServer> askpass;
};

}  // namespace korvale_desktop::canvas

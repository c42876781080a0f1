#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app_core/registry/remote_address.h"
#include "korvale-desktop/machines/terminal_hub/hub.h"
#include "korvale-desktop/workbench/basics/window_ports.h"
#include "korvale-desktop/workbench/faces/registry_document.h"
#include "korvale-desktop/workbench/faces/shown_canvas.h"
#include "korvale-desktop/workbench/faces/window_faces.h"
#include "korvale-desktop/workbench/projects/browse.h"
#include "model/registry.h"
#include "platform/gui/app.h"
#include "platform/gui/element.h"
#include "platform/gui/window.h"
#include "ui_tokens/palette.h"

// Adding a project from the window: a folder of this computer chosen with
// the system's folder chooser, or a folder of a remote machine walked to in
// the folder browser (at most one browse open, its sheet over the window).
//
//   projects.add_project(app);                  // the system's chooser
//   projects.begin_browse(remote, hub, app);    // the folder browser
//   if (projects.browse()) root.child(projects.browse_sheet());
namespace korvale_desktop::workbench {

class ProjectAdder;

struct ProjectAdderDeps {
  // The window's root entity, drawn again when the browse changes.
  gui::EntityId window = 0;
  std::function<const ui_tokens::Palette&()> palette;
  // The sidebar's registry, which a new workspace goes into.
  RegistryDocument& registry;
  // Where a new workspace's canvas "main" opens, and the window's notice.
  ShownCanvas& shown;
  // Gives the keyboard to the handle once the window shows it.
  std::function<void(gui::FocusHandle)> focus_later;
  WhileOpen while_open;
};

class ProjectAdder {
 public:
  explicit ProjectAdder(ProjectAdderDeps deps) : deps_(std::move(deps)), back_(deps_.while_open, *this) {}
  ProjectAdder(const ProjectAdder&) = delete;
  ProjectAdder& operator=(const ProjectAdder&) = delete;

  // Asks the system's folder chooser for one folder and returns at once;
  // a chosen folder becomes a new workspace with its canvas "main", saved
  // and opened. Cancelling changes nothing; a refused name is the notice.
  void add_project(gui::App& app);
  // The chooser's answer, as text: the new workspace, or the notice.
  void add_project_folder(const std::string& folder, gui::App& app);
  // Opens the folder browser on the machine behind `hub` (its host's
  // starting folder first), replacing an open one.
  void begin_browse(app_core::registry_ops::RemoteSpec remote, const machines::terminal_hub::TerminalHub& hub,
                    gui::App& app);
  // Asks the browse's host for a listing (`enter`: a sub-folder of `path`);
  // nothing while no browse is open or a request is under way. The answer
  // is awaited off the UI thread, at most 120 s.
  void browse_to(std::optional<std::string> path, std::optional<std::string> enter, gui::App& app);
  // The listed folder becomes a remote workspace, saved and opened, and the
  // browse closes; nothing (the sheet stays) before the first listing.
  void finish_browse(gui::App& app);
  // Closes the browse; a request under way is answered into nothing.
  void close_browse(gui::App& app);
  // Hurries the hub's reconnection and lists the shown folder again.
  void retry_browse(gui::App& app);
  const std::optional<Browse>& browse() const { return browse_; }

  // The folder browser sheet, while a browse is open (folder_browser.cpp).
  gui::Element browse_sheet() const;

 private:
  // A workspace was made: the window's notice goes, the registry is saved
  // and the workspace's canvas "main" opens.
  void workspace_made(const std::string& workspace, gui::App& app);
  // Why no workspace was made, as the window's notice.
  void workspace_refused(std::string text, gui::App& app);

  ProjectAdderDeps deps_;
  BackTo<ProjectAdder> back_;
  std::optional<Browse> browse_;
  std::uint64_t browse_serial_ = 0;
};

// The adder as the window makes it, over the registry and the canvas on show.
ProjectAdder make_projects(const WindowFaces& faces, const WindowPorts& ports);

}  // namespace korvale_desktop::workbench

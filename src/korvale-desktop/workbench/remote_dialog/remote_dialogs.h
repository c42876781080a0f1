#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app_core/registry/remote_address.h"
#include "audit/action.h"
#include "korvale-desktop/workbench/basics/back_to.h"
#include "korvale-desktop/workbench/basics/canvas_ref.h"
#include "korvale-desktop/workbench/basics/section_made.h"
#include "korvale-desktop/workbench/basics/window_ports.h"
#include "korvale-desktop/workbench/faces/registry_document.h"
#include "korvale-desktop/workbench/faces/shown_canvas.h"
#include "korvale-desktop/workbench/faces/window_faces.h"
#include "korvale-desktop/workbench/machines/remote_machines.h"
#include "korvale-desktop/workbench/remote_dialog/remote_dialog.h"
#include "model/registry.h"
#include "platform/gui/app.h"
#include "platform/gui/window.h"
#include "ui_tokens/palette.h"

// What the window does with the remote dialogs (remote_dialogs.cpp):
// opening one (closing any other first), and answering its events. An
// accepted attach changes the registry, the canvas's machines and the
// audit log; an accepted project adds a workspace and opens it; a machine
// alone opens the folder browser on it. Every refusal goes back into the
// dialog, which stays open with the typed text. The keyboard goes back
// where it was when the last dialog of a sequence closes.
namespace korvale_desktop::workbench {

// An open remote dialog and the window's subscription to its events:
// dropping the pair closes the dialog.
using RemoteDialogPair = std::pair<gui::Handle<RemoteDialog>, gui::Subscription>;

class ProjectAdder;  // projects/add_project.h
class RemoteDialogs;
class Upkeep;  // upkeep/upkeep.h

struct RemoteDialogsDeps {
  // The window's root entity, drawn again when a dialog opens or closes.
  gui::EntityId window = 0;
  std::function<const ui_tokens::Palette&()> palette;
  // The sidebar's registry, which an answer changes and saves.
  RegistryDocument& registry;
  // The canvas on show (a machine is attached to it, a new workspace's
  // canvas "main" is shown instead) and the window's notice.
  ShownCanvas& shown;
  RemoteMachines& machines;
  std::function<void(audit::Action)> audit;
  // Gives the keyboard to the handle once the window shows it.
  std::function<void(gui::FocusHandle)> focus_later;
  WhileOpen while_open;
};

class RemoteDialogs {
 public:
  // The projects and the upkeep are made after the dialogs: heard when
  // they are.
  RemoteDialogs(RemoteDialogsDeps deps, SectionMade<ProjectAdder>& projects_made, SectionMade<Upkeep>& upkeep_made)
      : deps_(std::move(deps)), back_(deps_.while_open, *this) {
    projects_made.hear([this](ProjectAdder& projects) { projects_ = &projects; });
    upkeep_made.hear([this](Upkeep& upkeep) { upkeep_ = &upkeep; });
  }
  RemoteDialogs(const RemoteDialogs&) = delete;
  RemoteDialogs& operator=(const RemoteDialogs&) = delete;

  // The sidebar's entry: opens a remote dialog (attach mode, else project
  // mode), closing any open one first, with the keyboard in its address
  // field; redraws.
  void show_remote_dialog(bool attach_machine, gui::Window& window, gui::App& app);
  const std::optional<RemoteDialogPair>& project_dialog() const { return project_dialog_; }
  const std::optional<RemoteDialogPair>& attach_dialog() const { return attach_dialog_; }
  // The open dialog, if any.
  const std::optional<RemoteDialogPair>& shown() const { return project_dialog_ ? project_dialog_ : attach_dialog_; }

 private:
  RemoteDialogPair open_remote_dialog(bool attach_machine, gui::Window& window, gui::App& app);
  // The answer to a dialog's event; `attach_machine` is the dialog's mode.
  void remote_dialog_event(bool attach_machine, const RemoteDialogEvent& event, gui::App& app);
  // Shows an address problem where the user looks: the remote-project
  // dialog, else the attach dialog, else the window's notice.
  void refuse_address(std::string text, gui::App& app);
  void close_remote_dialog(bool attach_machine, gui::App& app);
  void submit_attach(const std::string& text, gui::App& app);
  void submit_project(const std::string& text, gui::App& app);
  void return_focus(bool attach_machine, const std::vector<gui::FocusId>& dialog_focus, gui::App& app);
  gui::Window* window_of(gui::App& app) const;
  // The folder browser on a machine named without a folder.
  void browse_machine(app_core::registry_ops::RemoteSpec machine, gui::App& app);

  RemoteDialogsDeps deps_;
  BackTo<RemoteDialogs> back_;
  // At most one open; the focus to give back when the last of a sequence
  // closes.
  std::optional<RemoteDialogPair> project_dialog_;
  std::optional<RemoteDialogPair> attach_dialog_;
  std::optional<gui::FocusHandle> focus_before_dialog_;
  // Opens the folder browser on a machine named without a folder.
  ProjectAdder* projects_ = nullptr;
  // Where the machine now attached counts as allowed for the heartbeat.
  Upkeep* upkeep_ = nullptr;
};

// The remote dialogs as the window makes them, over the remote machines made
// before them; the projects and the upkeep are heard when made after.
RemoteDialogs make_remote_dialogs(const WindowFaces& faces, RemoteMachines& machines,
                                  SectionMade<ProjectAdder>& projects_made, SectionMade<Upkeep>& upkeep_made,
                                  const WindowPorts& ports);

}  // namespace korvale_desktop::workbench

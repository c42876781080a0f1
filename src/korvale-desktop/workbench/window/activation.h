#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "korvale-desktop/desk/single_instance/single_instance.h"
#include "korvale-desktop/workbench/workbench.h"
#include "platform/gui/app.h"

// The UI side of the single-instance hand-over: each activation a later
// copy sends brings the main window to the front, tells the user when that
// copy was another version, and is confirmed. The task owns the Instance
// and releases it (freeing the data folder's lock) when it is dropped.
namespace korvale_desktop::workbench::window {

// A version text worth quoting: 1 to 40 bytes of ASCII letters, digits,
// ".", "+" and "-".
bool plausible_version(std::string_view version);

// The notice for an activation from `version` while `running` runs;
// nothing for the same version.
std::optional<std::string> version_notice(std::string_view version, std::string_view running);

class ActivationTask {
 public:
  // Takes the activations out of the instance; `main_window` is the
  // window whose root view is the workbench.
  ActivationTask(gui::App& app, gui::Window& main_window, gui::Handle<workbench::Workbench> workbench,
                 std::unique_ptr<desk::single_instance::Instance> instance, std::string running_version);
  ~ActivationTask();
  ActivationTask(const ActivationTask&) = delete;
  ActivationTask& operator=(const ActivationTask&) = delete;

  // Handles every activation queued so far, in order (UI thread).
  void drain();

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace korvale_desktop::workbench::window

#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "korvale-desktop/machines/terminal_hub/host_service_face.h"
#include "korvale-desktop/workbench/basics/back_to.h"
#include "korvale-desktop/workbench/basics/window_ports.h"
#include "korvale-desktop/workbench/census/window_census.h"
#include "korvale-desktop/workbench/faces/shown_canvas.h"
#include "korvale-desktop/workbench/faces/window_faces.h"
#include "korvale-desktop/workbench/modal/restart_prompt.h"
#include "platform/gui/app.h"
#include "platform/gui/element.h"
#include "platform/gui/window.h"
#include "ui_tokens/palette.h"

// The window's own dialogs while they ask (restart.cpp, quit.cpp,
// dialogs_view.cpp): the terminal service restart and quitting while
// agents run. Each keeps where the keyboard was, and gives it back (or to
// the canvas on show) when it closes.
namespace korvale_desktop::workbench {

class WindowDialogs;

struct WindowDialogsDeps {
  // The window's root entity, drawn again when a dialog opens or closes.
  gui::EntityId window = 0;
  // This computer's hub, whose service a restart restarts.
  machines::terminal_hub::HostService hub;
  // The data folder, where the quit dialog remembers it was shown.
  std::filesystem::path state_dir;
  std::function<const ui_tokens::Palette&()> palette;
  std::function<void(std::string)> notice;
  // The canvas on show, which the keyboard goes back to.
  const ShownCanvas& shown;
  // How many agents run now (those only remembered left out).
  const WindowCensus& census;
  WhileOpen while_open;
};

class WindowDialogs {
 public:
  WindowDialogs(gui::App& app, WindowDialogsDeps deps);
  WindowDialogs(const WindowDialogs&) = delete;
  WindowDialogs& operator=(const WindowDialogs&) = delete;

  // ---- the terminal service restart (restart.cpp)
  // The restart question the restart dialog shows, while it is open.
  const std::optional<RestartPrompt>& restart_prompt() const { return restart_; }
  // Opens the restart dialog with the question, replacing an open one.
  void ask_restart(RestartPrompt prompt, gui::Window& window, gui::App& app, bool from_sheet = false);
  // The dialog's answer: accepting hands the restart to the local hub.
  void resolve_restart(bool confirmed, gui::App& app);
  // The settings sheet's "Restart…": the connected service is asked at
  // once; without a connection the hub connects now, or the service that
  // does not answer is looked for first.
  void restart_service_from_settings(gui::Window& window, gui::App& app);
  // The update the local service offers to restart for (the terminals it
  // restarts), as the hub said last; true when that changed.
  std::optional<std::uint32_t> restart_offer() const { return restart_offer_; }
  bool set_restart_offer(std::optional<std::uint32_t> offer);

  // ---- quitting while agents run (quit.cpp)
  // Agents outlive a quit (the terminal service keeps them): the first time
  // the user quits with agents running, the quit dialog says so and `quit`
  // runs once confirmed; true while it asks. Every later quit goes at once.
  bool hold_quit(std::function<void(gui::App&)> quit, gui::Window& window, gui::App& app);
  // The quit dialog's answer: yes quits (and the dialog is not shown
  // again), no goes back to the canvas.
  void resolve_quit(bool confirmed, gui::App& app);
  bool quit_asked() const { return quit_.has_value(); }

  // The dialogs, while they ask (dialogs_view.cpp, quit.cpp).
  std::optional<gui::Element> restart_dialog();
  std::optional<gui::Element> quit_dialog();

 private:
  // Finds the local service's process off the UI thread, then asks.
  void probe_restart(gui::Window& window, gui::App& app);
  // The window that shows these dialogs, if it is open.
  gui::Window* window_of(gui::App& app) const;

  WindowDialogsDeps deps_;
  BackTo<WindowDialogs> back_;
  gui::FocusHandle focus_;
  std::optional<RestartPrompt> restart_;
  std::optional<gui::FocusHandle> restart_focus_before_;  // where the keys were when it asked
  std::optional<std::uint32_t> restart_offer_;
  struct QuitPrompt {
    std::size_t agents = 0;
    std::function<void(gui::App&)> quit;
  };
  std::optional<QuitPrompt> quit_;
  gui::Task<void> restart_probe_;
  bool restart_probing_ = false;
};

// The dialogs as the window makes them, over its census of running agents.
WindowDialogs make_window_dialogs(gui::App& app, const WindowFaces& faces, const WindowCensus& census,
                                  const WindowPorts& ports);

}  // namespace korvale_desktop::workbench

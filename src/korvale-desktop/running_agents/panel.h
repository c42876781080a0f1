#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "audit/action.h"
#include "korvale-desktop/agent_count/counter.h"
#include "korvale-desktop/agent_count/stop.h"
#include "korvale-desktop/canvas/canvas_view.h"
#include "korvale-desktop/caps/caps_store.h"
#include "platform/gui/action.h"
#include "platform/gui/app.h"
#include "platform/gui/element.h"
#include "platform/gui/window.h"
#include "ui_tokens/palette.h"

// The panel that lists the running agents over the window's lower left
// corner, with a Stop button for each live one, and the concurrency caps
// under the list. The window creates it once
// and draws it over everything else:
//
//   panel_ = cx.app().create<RunningAgentsPanel>(PanelDeps{.census = agents, .audit = audit});
//   root.child(gui::view(panel_));
//   status.on_click(toggle_on_click(panel_));        // the running count
//
// Stop ends an agent on a canvas at once; one on no canvas is asked about
// first. UI thread only; the census is read afresh at every render.
namespace korvale_desktop {
// Opens the running-agents panel; the command palette's "Running agents…".
GUI_ACTION(running_agents, ShowRunningAgents, "Running agents…")
}  // namespace korvale_desktop

namespace korvale_desktop::running_agents {

struct PanelDeps {
  agent_count::AgentCounter census;
  // Records agent_stopped; may be empty.
  std::function<void(audit::Action)> audit;
  // Room left below the panel (the status bar's height and a gap).
  float above_bottom = 40;
  // The concurrency caps the editor under the list changes; none: the
  // process-wide store.
  std::shared_ptr<caps::Caps> caps;
};

class RunningAgentsPanel {
 public:
  RunningAgentsPanel(gui::Cx<RunningAgentsPanel>& cx, PanelDeps deps);

  gui::Element render(gui::Window& window, gui::Cx<RunningAgentsPanel>& cx);

  // What the window shows: its colours, and the canvas on show, whose
  // notice line tells of a stop that found nothing and whose nodes give
  // their current titles.
  void set_palette(std::shared_ptr<const ui_tokens::Palette> palette) { palette_ = std::move(palette); }
  void set_canvas(std::weak_ptr<canvas::CanvasView> view) { view_ = std::move(view); }

  bool is_open() const { return open_; }
  // Opens with the keyboard in the list.
  void open(gui::Window& window, gui::Cx<RunningAgentsPanel>& cx);
  void close(gui::Window& window, gui::Cx<RunningAgentsPanel>& cx);
  void toggle(gui::Window& window, gui::Cx<RunningAgentsPanel>& cx);

  // The Stop button of a line: at once for an agent on a canvas, after the
  // question for one on none.
  void stop(const agent_count::Counted& row, gui::Window& window, gui::Cx<RunningAgentsPanel>& cx);
  // Stops it without asking.
  void stop_now(const agent_count::Counted& row, gui::Cx<RunningAgentsPanel>& cx);
  // The question about an agent on no canvas, while it is open.
  const std::optional<agent_count::Counted>& asking() const { return asking_; }
  void answer(bool accept, gui::Window& window, gui::Cx<RunningAgentsPanel>& cx);

  // The last stop sent to a hub, answered once the terminal has ended.
  const std::optional<agent_count::Stopping>& last_stop() const { return last_stop_; }
  std::optional<agent_count::Stopping>& last_stop() { return last_stop_; }
  // Said when there is no canvas to say it.
  const std::optional<std::string>& notice() const { return notice_; }

  // A click of the caps editor: the program's cap becomes `cap` (none: no
  // cap), and the canvas looks again at the launches it holds back. A
  // change that could not be saved stays for this run and is said under
  // the caps until the next change.
  void set_cap(std::string_view program, std::optional<uint32_t> cap, gui::Cx<RunningAgentsPanel>& cx);
  const std::optional<std::string>& caps_notice() const { return caps_notice_; }

  gui::FocusHandle focus;          // the list
  gui::FocusHandle confirm_focus;  // the question

 private:
  void tell(std::string text);
  // While open the lines' durations and the census move on by themselves.
  void keep_current(gui::Cx<RunningAgentsPanel>& cx);
  gui::Element card(gui::Window& window, gui::Cx<RunningAgentsPanel>& cx);

  PanelDeps deps_;
  std::shared_ptr<const ui_tokens::Palette> palette_;
  std::weak_ptr<canvas::CanvasView> view_;
  bool open_ = false;
  std::optional<agent_count::Counted> asking_;
  std::optional<agent_count::Stopping> last_stop_;
  std::optional<std::string> notice_;
  std::optional<std::string> caps_notice_;
  gui::Task<void> refresh_;
};

// A click handler that opens or closes the panel.
gui::ClickHandler toggle_on_click(const gui::Handle<RunningAgentsPanel>& panel);

}  // namespace korvale_desktop::running_agents

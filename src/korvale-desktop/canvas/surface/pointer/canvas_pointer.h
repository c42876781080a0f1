// The pointer over the painted canvas once no overlay took the press: the
// context menu's target, a double click's in-place field, a portal's band
// and the bodies of notes, files and portals, a link opened with Ctrl, a
// terminal entered and its text selected by drag, the wheel in an entered
// terminal, and the controller's gestures. It keeps what a press leaves for
// the moves and the release after it.
//
//   pointer.press(event, window, host, cx);  // host: the surface
#pragma once

#include <memory>
#include <optional>

#include "korvale-desktop/canvas/surface/focus/surface_focus.h"
#include "korvale-desktop/canvas/surface/pointer/pointer_host.h"
#include "korvale-desktop/canvas/surface/ports/document_port.h"
#include "korvale-desktop/canvas/surface/ports/edit_port.h"
#include "korvale-desktop/canvas/surface/ports/terminal_port.h"
#include "korvale-desktop/canvas/surface/welcome/welcome_port.h"
#include "platform/gui/events.h"

namespace korvale_desktop::canvas::surface::nodes {
class NodeEntry;
}

namespace korvale_desktop::canvas::surface::pointer {

struct PointerDeps {
  std::shared_ptr<DocumentPort> document;
  std::shared_ptr<TerminalPort> terminals;
  std::shared_ptr<EditPort> edit;        // none: no in-place edit
  std::shared_ptr<WelcomePort> welcome;  // none: the menu offers the agents it knew
  nodes::NodeEntry* nodes = nullptr;     // held for the surface's life
  SurfaceFocus focus;
};

class CanvasPointer {
 public:
  explicit CanvasPointer(PointerDeps deps) : deps_(std::move(deps)) {}

  void press(const gui::MouseDownEvent& e, gui::Window& window, PointerHost& host, gui::Cx<CanvasSurface>& cx);
  void move(const gui::MouseMoveEvent& e, PointerHost& host, gui::Cx<CanvasSurface>& cx);
  void release(const gui::MouseUpEvent& e, gui::Window& window, PointerHost& host, gui::Cx<CanvasSurface>& cx);
  void wheel(const gui::ScrollWheelEvent& e, PointerHost& host, gui::Cx<CanvasSurface>& cx);

 private:
  PointerDeps deps_;
  std::optional<model::NodeId> term_drag_;  // a text selection drag in its terminal
  std::optional<gui::Point> title_press_;   // released there, a click gives the keys to the canvas
  float term_wheel_rest_ = 0;               // rows of wheel not yet sent to the terminal
};

}  // namespace korvale_desktop::canvas::surface::pointer

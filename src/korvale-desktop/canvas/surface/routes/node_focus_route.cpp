#include "korvale-desktop/canvas/surface/node_focus/node_focus.h"
#include "korvale-desktop/canvas/surface/nodes/node_entry.h"
#include "korvale-desktop/canvas/surface/rename/words.h"
#include "korvale-desktop/canvas/surface/routes/routes.h"

namespace korvale_desktop::canvas::surface {

namespace {

// What entering or leaving a node asks for: the keys for a terminal, an
// editor, or what is entered now.
void node_focus_asked(CanvasSurface& s, const node_focus::NodeFocusEvent& event, gui::Window& w,
                      gui::Cx<CanvasSurface>& cx) {
  namespace nf = node_focus;
  auto& nodes = s.nodes();
  if (const auto* terminal = std::get_if<nf::EnterTerminal>(&event)) {
    s.focus_terminal(terminal->node, w, cx);
  } else if (const auto* words = std::get_if<nf::EditWords>(&event)) {
    s.words().start(words->node);
    cx.notify();
  } else if (const auto* rename = std::get_if<nf::RenameNode>(&event)) {
    s.start_rename(rename->node, w, cx);
  } else if (std::holds_alternative<nf::EditStarted>(event)) {
    nodes.sync_edit(s.ports().edit.get());
    w.focus(nodes.edit_focus);
    cx.notify();
  } else if (const auto* file = std::get_if<nf::FileEntered>(&event)) {
    nodes.entered_file = file->node;
    if (file->edited) {
      nodes.sync_edit(s.ports().edit.get());
      w.focus(nodes.edit_focus);
    }
    cx.notify();
  } else if (const auto* portal = std::get_if<nf::PortalEntered>(&event)) {
    nodes.entered_portal = portal->node;
    w.focus(s.focus().input());
    cx.notify();
  } else if (std::holds_alternative<nf::EditLeft>(event)) {
    nodes.sync_edit(s.ports().edit.get());
    w.focus(s.focus().canvas());
    cx.notify();
  } else if (std::holds_alternative<nf::NodeLeft>(event)) {
    nodes.entered_portal.reset();
    s.focus_terminal(std::nullopt, w, cx);
  } else {
    cx.notify();
  }
}

}  // namespace

// Node focus is asked directly, by the canvas's keys, the terminal input
// layer, the palette and the needs-you list; it takes no reach.

void CanvasSurface::focus_node(model::NodeId node, gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  if (auto asked = node_focus().focus_node(node)) node_focus_asked(*this, *asked, window, cx);
}

void CanvasSurface::enter_node(gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  if (auto asked = node_focus().enter_node(nodes().node_text_shown())) node_focus_asked(*this, *asked, window, cx);
}

void CanvasSurface::leave_node(gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  const node_focus::Entered entered{focused_terminal_, nodes().entered_portal, nodes().in_place_edit.has_value()};
  node_focus_asked(*this, node_focus().leave_node(entered), window, cx);
}

// Alt and a digit: the saved views; what the view's key says goes to the
// notice, and the key goes no further.
bool CanvasSurface::view_key_down(const gui::KeyDownEvent& e, gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  const auto said = node_focus().view_key_down(e);
  if (!said) return false;
  // "View 3 saved · Alt+3 returns here" goes by itself; a refusal stays.
  if (said->text && said->refused) notice_ = *said->text;
  if (said->text && !said->refused) say_briefly(*said->text, cx);
  apply({}, cx);
  window.stop_propagation();
  return true;
}

}  // namespace korvale_desktop::canvas::surface

// The nodes a user works inside other than terminals: notes, project files
// and file trees, and portals (node_input.cpp, text_edit.cpp). What is
// entered or edited in place, one entry point per kind for the presses and
// keys that reach them (true: the input was handled), the routing of a press
// on their body and of a key, and the in-place edit's keyboard focus, input
// layer and input-method handler. Notes and project files are edited
// through the edit port; a portal's page takes presses, the wheel and keys
// at the page point under the pointer, through the portal port.
#pragma once

#include <memory>
#include <optional>

#include "korvale-desktop/canvas/surface/nodes/node_input.h"
#include "korvale-desktop/canvas/surface/ports/portal_port.h"
#include "model/node.h"
#include "platform/gui/element.h"
#include "platform/gui/input_handler.h"
#include "platform/gui/window.h"

namespace korvale_desktop::canvas::surface {
class CanvasSurface;
class DocumentPort;
class EditPort;
class TextInputPort;
}  // namespace korvale_desktop::canvas::surface

namespace korvale_desktop::canvas::surface::nodes {

class NodeEntry {
 public:
  bool note_input(CanvasSurface& s, model::NodeId node, const NodeInput& input, gui::Window& window,
                  gui::Cx<CanvasSurface>& cx);
  bool file_input(CanvasSurface& s, model::NodeId node, const NodeInput& input, gui::Window& window,
                  gui::Cx<CanvasSurface>& cx);
  bool portal_input(CanvasSurface& s, model::NodeId node, const NodeInput& input, gui::Window& window,
                    gui::Cx<CanvasSurface>& cx);
  // A press on a portal's navigation buttons or tab slots: true when it ran
  // one (the press then does nothing else).
  bool portal_band_press(CanvasSurface& s, const gui::MouseDownEvent& e, gui::Window& window,
                         gui::Cx<CanvasSurface>& cx);
  // The wheel over the entered portal's page: true when the page took it.
  bool portal_wheel(CanvasSurface& s, const gui::ScrollWheelEvent& e);
  // True when the press began or went on with an in-place edit.
  bool press_node_body(CanvasSurface& s, const gui::MouseDownEvent& e, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  // Whether the canvas draws the text of notes and file nodes at its zoom:
  // below that their text is neither edited nor pressed into.
  bool node_text_shown(const CanvasSurface& s) const;
  bool node_key_down(CanvasSurface& s, const gui::KeyDownEvent& e, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  // A key of the edit in place, through the edit port; true when the port
  // took it (the caller draws again). The keyboard goes back to
  // `canvas_focus` when the edit ends.
  bool edit_key_down(EditPort& edit, const gui::KeyDownEvent& e, gui::Window& window, gui::FocusHandle canvas_focus);
  // Takes up what the edit port says is edited now.
  void sync_edit(EditPort* edit);
  // The caret of the note or project file edited in place, in window
  // pixels: as the last paint drew it, and as the edit port says it is.
  std::optional<gui::Bounds> edit_caret(const CanvasSurface& s) const;
  std::optional<gui::Bounds> edit_caret_rect(TextInputPort* input, DocumentPort& document) const;
  // The edit's input layer, named for the node edited; the surface gives it
  // its key listener.
  gui::Block edit_layer(DocumentPort& document) const;
  std::optional<PortalPage> portal_page(CanvasSurface& s, model::NodeId node);
  std::optional<gui::Point> portal_point(CanvasSurface& s, model::NodeId node, gui::Point at);

  std::optional<model::NodeId> entered_portal;
  std::optional<model::NodeId> entered_file;
  std::optional<model::NodeId> in_place_edit;  // a note or project file edited in place
  gui::FocusHandle edit_focus;
  std::shared_ptr<gui::InputHandler> edit_input;
};

}  // namespace korvale_desktop::canvas::surface::nodes

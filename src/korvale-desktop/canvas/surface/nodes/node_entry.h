// The nodes a user works inside other than terminals: notes, project files
// and file trees, and portals (node_input.cpp, text_edit.cpp). What is
// entered or edited in place, one entry point per kind for the presses and
// keys that reach them (true: the input was handled), the routing of a press
// on their body and of a key, and the in-place edit's keyboard focus, input
// layer and input-method handler. Notes and project files are edited
// through the edit port; a portal's page takes presses, the wheel and keys
// at the page point under the pointer, through the portal port. It reads
// the document port for the camera and the nodes; a press that asks for
// more than the node (the portal's address field) is an event the surface
// routes.
#pragma once

#include <memory>
#include <optional>
#include <variant>

#include "korvale-desktop/canvas/surface/nodes/node_input.h"
#include "korvale-desktop/canvas/surface/ports/portal_port.h"
#include "model/node.h"
#include "platform/gui/element.h"
#include "platform/gui/input_handler.h"
#include "platform/gui/window.h"

namespace korvale_desktop::canvas::paint {
struct Frame;
}
namespace korvale_desktop::canvas::surface {
class DocumentPort;
class EditPort;
class TextInputPort;
}  // namespace korvale_desktop::canvas::surface

namespace korvale_desktop::canvas::surface::nodes {

// What a press on a portal's band did: ran a navigation button or tab
// slot, or (a double press elsewhere on it) asks for the portal's address
// field.
struct BandRan {};
struct AddressAsked {
  model::NodeId node;
};
using BandPress = std::variant<BandRan, AddressAsked>;

class NodeEntry {
 public:
  explicit NodeEntry(std::shared_ptr<DocumentPort> document = nullptr, std::shared_ptr<EditPort> edit = nullptr,
                     std::shared_ptr<PortalPort> portals = nullptr)
      : document_(std::move(document)), edit_(std::move(edit)), portals_(std::move(portals)) {}

  bool note_input(model::NodeId node, const NodeInput& input);
  bool file_input(model::NodeId node, const NodeInput& input);
  bool portal_input(model::NodeId node, const NodeInput& input);
  // A press on a portal's band: none when it is not on one (the press goes
  // on); a press it took does nothing else.
  std::optional<BandPress> portal_band_press(const gui::MouseDownEvent& e, gui::Window& window);
  // The wheel over the entered portal's page: true when the page took it.
  bool portal_wheel(const gui::ScrollWheelEvent& e);
  // True when the press began or went on with an in-place edit (the caller
  // draws again).
  bool press_node_body(const gui::MouseDownEvent& e, gui::Window& window);
  // Whether the canvas draws the text of notes and file nodes at its zoom:
  // below that their text is neither edited nor pressed into.
  bool node_text_shown() const;
  // True when the key was handled (the caller draws again).
  bool node_key_down(const gui::KeyDownEvent& e, gui::Window& window);
  // A key of the edit in place, through the edit port; true when the port
  // took it (the caller draws again). The keyboard goes back to
  // `canvas_focus` when the edit ends.
  bool edit_key_down(EditPort& edit, const gui::KeyDownEvent& e, gui::Window& window, gui::FocusHandle canvas_focus);
  // Takes up what the edit port says is edited now.
  void sync_edit(EditPort* edit);
  // The caret of the note or project file edited in place, in window
  // pixels: as the `painted` frame drew it, and as the edit port says it is.
  std::optional<gui::Bounds> edit_caret(const paint::Frame* painted) const;
  std::optional<gui::Bounds> edit_caret_rect(TextInputPort* input, DocumentPort& document) const;
  // The edit's input layer, named for the node edited; the surface gives it
  // its key listener.
  gui::Block edit_layer(DocumentPort& document) const;
  std::optional<PortalPage> portal_page(model::NodeId node);
  std::optional<gui::Point> portal_point(model::NodeId node, gui::Point at);

  std::optional<model::NodeId> entered_portal;
  std::optional<model::NodeId> entered_file;
  std::optional<model::NodeId> in_place_edit;  // a note or project file edited in place
  gui::FocusHandle edit_focus;
  gui::FocusHandle canvas_focus;  // where the keys go after a press on a portal's band
  std::shared_ptr<gui::InputHandler> edit_input;

 private:
  bool portal_op(model::NodeId node, bridge_wire::portal::PortalOp op);

  std::shared_ptr<DocumentPort> document_;
  std::shared_ptr<EditPort> edit_;
  std::shared_ptr<PortalPort> portals_;
};

}  // namespace korvale_desktop::canvas::surface::nodes

// The keyboard's way among nodes (node_focus.cpp, saved_views.cpp): Tab
// and Shift+Tab along the reading order, Enter into the selected node and
// the terminal's way back out, a node entered from anywhere (the palette,
// the needs-you list, the minimap), a node the user just added entered or
// brought into view at the next frame, and the canvas document's saved
// views 1 to 9 on Alt and a digit. It moves the camera and the selection
// through the document port; what else entering or leaving asks of the
// surface (the keys, an editor, the notice) it returns for the surface to
// route.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "model/node.h"
#include "platform/gui/window.h"

namespace korvale_desktop::canvas::surface {
class DocumentPort;
class EditPort;
}  // namespace korvale_desktop::canvas::surface

namespace korvale_desktop::canvas::surface::node_focus {

// What holds the keys, as the surface keeps it: the node left is the one
// selected after.
struct Entered {
  std::optional<model::NodeId> terminal;
  std::optional<model::NodeId> portal;
  bool editing = false;  // a note or project file edited in place
};

// What entering or leaving a node asks of the surface. The camera or the
// selection moved: the surface draws again.
struct Redraw {};
// The terminal takes the keys.
struct EnterTerminal {
  model::NodeId node;
};
// The words of a label or text block, edited in place.
struct EditWords {
  model::NodeId node;
};
// The node's title field.
struct RenameNode {
  model::NodeId node;
};
// The edit port began editing a note: the edit takes the keys.
struct EditStarted {};
// A project file or file tree is entered; `edited`: the edit port began
// editing it, and the edit takes the keys.
struct FileEntered {
  model::NodeId node;
  bool edited = false;
};
// A portal's page takes the keys and the wheel.
struct PortalEntered {
  model::NodeId node;
};
// The edit in place ended, saved: the canvas takes the keys.
struct EditLeft {};
// The entered terminal or portal was left: nothing is entered any more.
struct NodeLeft {};
using NodeFocusEvent = std::variant<Redraw, EnterTerminal, EditWords, RenameNode, EditStarted, FileEntered,
                                    PortalEntered, EditLeft, NodeLeft>;

// What a saved view's key or command says for the notice (none: the camera
// just moved), and whether it was refused.
struct ViewNotice {
  std::optional<std::string> text;
  bool refused = false;
};

class NodeFocus {
 public:
  explicit NodeFocus(std::shared_ptr<DocumentPort> document = nullptr, std::shared_ptr<EditPort> edit = nullptr)
      : document_(std::move(document)), edit_(std::move(edit)) {}

  // None when the node is gone.
  std::optional<NodeFocusEvent> focus_node(model::NodeId node);
  // `text_shown`: the canvas draws the text of notes and file nodes at its
  // zoom. None when not one node is selected.
  std::optional<NodeFocusEvent> enter_node(bool text_shown);
  NodeFocusEvent leave_node(const Entered& entered);
  // True when the selection moved.
  bool select_step(bool forward);
  // A terminal or agent node the user just added is entered at the next
  // frame, so that what is typed next is its program's and never a canvas
  // letter key: node_ids() before the change, note_added after it, and the
  // frame takes what was noted: the node brought into view, and the
  // terminal to enter while it is still there.
  std::vector<model::NodeId> node_ids() const;
  void note_added(const std::vector<model::NodeId>& before);
  std::optional<model::NodeId> take_added();
  ViewNotice save_view(int n);
  ViewNotice recall_view(int n);
  // Refused with the refusal's text, or "View {} deleted".
  ViewNotice delete_view(int n);
  // Alt and a digit: the saved views; none when the key was not one.
  std::optional<ViewNotice> view_key_down(const gui::KeyDownEvent& e);

  std::optional<model::NodeId> added_terminal;
  // The one node the user just added, of any kind: the next frame brings
  // it into view when it landed partly outside it.
  std::optional<model::NodeId> added_node;

 private:
  std::shared_ptr<DocumentPort> document_;
  std::shared_ptr<EditPort> edit_;
};

}  // namespace korvale_desktop::canvas::surface::node_focus

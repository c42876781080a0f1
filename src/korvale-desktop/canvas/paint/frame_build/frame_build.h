// Builds the paint frame of one canvas from the document, the controller
// and what the canvas view knows of its terminals: live rectangles of nodes
// being moved or resized, titles, kind colours and icons, terminal frames,
// wires, groups, tool feedback and the cursor.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app_core/canvas/canvas_controller.h"
#include "app_core/canvas/terminal_grid.h"
#include "korvale-desktop/canvas/file_nodes/edit/note_edit.h"
#include "korvale-desktop/canvas/file_nodes/states.h"
#include "korvale-desktop/canvas/paint/frame/frame.h"
#include "korvale-desktop/canvas/paint/frame/note_look.h"
#include "korvale-desktop/machines/portal_frames/portals.h"
#include "model/workspace_document.h"

namespace korvale_desktop::canvas::paint {

struct FrameInputs {
  const model::WorkspaceDocument& document;
  const app_core::canvas::controller::CanvasController& controller;
  ui_tokens::Palette palette;
  // The terminal part of a terminal node (snapshot, status, attention,
  // bell); `focused` is set by the builder.
  std::function<node_views::TermFrame(const model::StoredNode&)> terminal;
  std::optional<model::NodeId> focused_terminal;
  float cell_width = app_core::terminal_grid::kCellWidth;
  app_core::Point last_origin;
  bool has_origin = false;
  std::optional<gui::Bounds> composition_rect;
  std::optional<std::string> marked_text;
  // The part of note, file-tree and project-file nodes (file_part below,
  // fed from the canvas view); unset: they show their placeholders.
  std::function<void(const model::StoredNode&, node_views::NodeFrame&)> files;
  // The portal part of portal nodes (portal_part below, fed from the
  // canvas view); unset: they show an empty page well.
  std::function<void(const model::StoredNode&, node_views::NodeFrame&)> portals;
};

Frame build_frame(const FrameInputs& in);

// One node's frame (the common part and, for terminals, the terminal part).
node_views::NodeFrame node_frame(const FrameInputs& in, const model::StoredNode& node);

// ---- notes, file trees and project files
// What the canvas view holds for one note or file node, borrowed for one
// frame build.
struct FileNodeData {
  std::optional<std::string> blocked;      // no project folder to read: says why
  std::string folder;                      // the project folder, for a tree's label
  std::string folder_name;                 // its name when not its last component (a layer's checkout)
  std::optional<std::string> remote_host;  // the folder is on this host
  const file_nodes::TreeState* tree = nullptr;
  const file_nodes::FileState* file = nullptr;
  const file_nodes::NoteEdit* note_edit = nullptr;
  const std::string* note_text = nullptr;
  std::shared_ptr<node_views::NoteRead> read;
  note_look::NoteDefaults note_defaults;
  float edit_scale = 1;  // a note editor's text size over 12.5 px
  bool entered = false;  // keys go to this node
  bool editing = false;  // edited in place now
};
// Sets the note or file part of the node's frame (text, look, read cell,
// edit frame, file content).
void file_part(const model::StoredNode& node, const FileNodeData& data, node_views::NodeFrame& frame);
// A file tree's label: its own root, else the folder's name when it has
// one, else the project folder's last name ("Project" for none or "~").
std::string tree_label(const model::StoredNode& node, std::string_view folder, std::string_view folder_name = {});

// ---- portals
// How the portal service of the canvas's host stands, for the message a
// portal shows while it has no picture.
struct PortalService {
  enum class State : uint8_t { Starting, Connected, Failed };
  State state = State::Starting;
  std::string failure;  // Failed only
};
// The portal part of a portal node's frame from the latest shot of its
// page (none before the first frame) and the service's state.
node_views::PortalFrame portal_part(const model::StoredNode& node, const std::optional<machines::portal_frames::Shot>& shot,
                                    const PortalService& service, bool entered);
// The frame width a portal's page is captured at: its width on screen,
// held within 240 to 1,600 pixels.
uint32_t portal_capture_width(float zoom, float node_width);
// Whether a portal's pictures are worth fetching: its rectangle on screen
// (window pixels) meets the canvas area and it is drawn large enough.
bool portal_wanted(const gui::Bounds& on_screen, const gui::Bounds& area, float zoom);

// "1 task held", "{} tasks held"; none for 0.
std::optional<std::string> held_label(size_t held);

}  // namespace korvale_desktop::canvas::paint

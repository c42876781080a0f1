#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "app_core/canvas/canvas_camera.h"
#include "app_core/canvas/canvas_hit.h"
#include "app_core/canvas/canvas_wires.h"
#include "app_core/canvas/command.h"
#include "app_core/canvas/terminal_grid.h"
#include "model/workspace_document.h"

// The pointer, selection and camera state machine of one canvas, without a
// window: presses, moves, releases, wheel turns and keyboard actions come
// in; camera and selection changes happen here, and document changes go out
// as AppCommands for the canvas view to dispatch through its session.
//
//   auto commands = controller.pointer_down(document, PointerButton::Primary, {}, point);
//   for (auto& c : commands) session.dispatch(std::move(c));
//   // after every DocumentChanged: controller.sync(session.core.document());
//
// Points are screen pixels; the document is only read.
namespace app_core::canvas::controller {

enum class PointerButton {
  Primary,
  Middle,
  Secondary
};

struct Modifiers {
  bool shift = false;
  bool control = false;
};

namespace gesture {
struct Idle {
  friend bool operator==(const Idle&, const Idle&) = default;
};
struct Panning {
  Point last;  // screen
  friend bool operator==(const Panning&, const Panning&) = default;
};
struct Moving {
  bool moved = false;  // the pointer travelled 3 pixels
  Point start;         // canvas
  Point delta;         // canvas units
  std::vector<model::NodeId> ids;
  friend bool operator==(const Moving&, const Moving&) = default;
};
struct Resizing {
  hit::ResizeHandle handle = hit::ResizeHandle::Right;
  model::NodeId id;
  Point start;
  Rect from;
  Rect preview;
  friend bool operator==(const Resizing&, const Resizing&) = default;
};
struct BandSelecting {
  Point start;
  Point current;
  std::set<model::NodeId> base;
  friend bool operator==(const BandSelecting&, const BandSelecting&) = default;
};
struct Connecting {
  Side side = Side::Right;
  model::NodeId source;
  Point current;
  friend bool operator==(const Connecting&, const Connecting&) = default;
};
struct Creating {
  model::NodeKind kind = model::NodeKind::Terminal;
  Point start;
  Point current;
  friend bool operator==(const Creating&, const Creating&) = default;
};
}  // namespace gesture

struct Gesture : std::variant<gesture::Idle, gesture::Panning, gesture::Moving, gesture::Resizing,
                              gesture::BandSelecting, gesture::Connecting, gesture::Creating> {
  using variant::variant;
};

// Keyboard shortcuts, toolbar, context menu and palette reach the
// controller as one of these.
namespace action {
struct Undo {};
struct Redo {};
struct DeleteSelection {};
struct Nudge {
  bool large = false;
  int8_t dx = 0;  // -1, 0 or 1; up is negative
  int8_t dy = 0;
};
struct ZoomIn {};
struct ZoomOut {};
struct ZoomReset {};
struct FitAll {};
struct FitSelection {};
struct FocusSelection {};
struct RestoreCamera {};
struct Cancel {};
struct SelectAll {};
struct GroupSelection {};
struct UngroupSelection {};
struct Tool {
  std::optional<model::NodeKind> kind;  // none: the select tool
};
}  // namespace action

struct CanvasAction : std::variant<action::Undo, action::Redo, action::DeleteSelection, action::Nudge, action::ZoomIn,
                                   action::ZoomOut, action::ZoomReset, action::FitAll, action::FitSelection,
                                   action::FocusSelection, action::RestoreCamera, action::Cancel, action::SelectAll,
                                   action::GroupSelection, action::UngroupSelection, action::Tool> {
  using variant::variant;
};

inline constexpr float kMoveThreshold = 3;    // screen pixels before a press becomes a move
inline constexpr float kCreateThreshold = 4;  // screen pixels before a click becomes a drawn frame
inline constexpr float kZoomStep = 0.05f;
inline constexpr float kWheelStep = 0.0625f;  // zoom steps per pixel of wheel travel
inline constexpr float kNudge = 24;
inline constexpr float kLargeNudge = 96;
inline constexpr float kFitMargin = 96;  // pixels, both sides together

// The kind's default frame (a new terminal may need more:
// CanvasController::new_node_size).
Size default_size(model::NodeKind kind);
// "Terminal", "Note", "Files", "File", "Rectangle", "Drawing", "Label",
// "Text", "Browser".
std::string_view kind_label(model::NodeKind kind);

// "{label} {n}" with the first n from 1 that no node carries (ASCII case
// ignored, all kinds count).
std::string unique_title(const model::WorkspaceDocument& document, model::NodeKind kind);

class CanvasController {
 public:
  std::optional<uint64_t> selected_wire;
  hit::Hit hover = hit::Nothing{};
  Gesture gesture = gesture::Idle{};
  Camera camera;
  Size viewport_size;
  // Pixels at the foot of the view that the window's own bars (the tool
  // bar) cover: a fit lays the nodes out above them.
  float covered_foot = 0;
  std::set<model::NodeId> selection;
  std::optional<Camera> return_camera;
  bool pan_mode = false;      // a primary press pans (the space key is held)
  bool camera_moved = false;  // read and cleared by the canvas view
  std::optional<model::NodeKind> tool;
  // One terminal cell at zoom 1 as the painter measured it: a new terminal
  // node is made large enough for the grid of a new terminal.
  float cell_width = terminal_grid::kCellWidth;

  std::vector<AppCommand> pointer_down(const model::WorkspaceDocument& document, PointerButton button,
                                       Modifiers modifiers, Point point);
  // Whether the canvas must be redrawn.
  bool pointer_move(const model::WorkspaceDocument& document, Point point);
  std::vector<AppCommand> pointer_up(const model::WorkspaceDocument& document, Point point);
  // Whether the camera changed.
  bool wheel(Modifiers modifiers, float dx, float dy, Point point);

  // Where to draw a node now: moved or resized while a gesture runs.
  Rect preview_rect(model::NodeId id, Rect stored) const;
  // The wire being drawn from a port, in canvas units.
  std::optional<wires::Bezier> rubber_band(const model::WorkspaceDocument& document) const;

  // Forgets selected nodes, the selected wire and the hovered node that
  // left the document.
  void sync(const model::WorkspaceDocument& document);
  void select_only(model::NodeId id);
  // One BringToFront, unless there is nothing to raise or the one node is
  // already on top.
  std::vector<AppCommand> raise(const model::WorkspaceDocument& document, std::span<const model::NodeId> ids) const;
  // The ids, in order, whose node exists and is not locked.
  std::vector<model::NodeId> movable(const model::WorkspaceDocument& document,
                                     std::span<const model::NodeId> ids) const;
  std::vector<model::NodeId> movable(const model::WorkspaceDocument& document,
                                     const std::set<model::NodeId>& ids) const;

  std::vector<AppCommand> action(const model::WorkspaceDocument& document, const CanvasAction& action);
  // The frame of a node added without a size (a click with a tool, the
  // context menu): the kind's default size, and for a terminal at least
  // room for 80 × 24 cells.
  Size new_node_size(model::NodeKind kind) const;
  // Zooms onto one node's frame (Camera::focus) in the part of the view the
  // bars at its foot leave open.
  void focus_on(Rect frame);
  // Brings one node into view (the minimap's jump), remembering `back` to
  // return to, and selects it.
  void go_to_node(Rect frame, model::NodeId id, const Camera& back);
  // Keeps the nodes (every node when `ids` is empty) in sight with the least
  // change of the camera (Camera::keep_in_view), as after a tidy that laid
  // some out beyond the view; whether the camera moved.
  bool keep_in_view(const model::WorkspaceDocument& document, std::span<const model::NodeId> ids);

 private:
  std::optional<model::NodeId> ports_node() const;
  // Sets the zoom keeping the canvas point `offset` pixels from the
  // area's corner in place; whether the zoom changed.
  bool zoom_about(float new_zoom, Point offset);
  // The view's height above the bars at its foot (at most half of it is
  // taken).
  float open_height() const;
  void fit(const model::WorkspaceDocument& document, const std::vector<model::NodeId>* only);
};

}  // namespace app_core::canvas::controller

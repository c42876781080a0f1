// What one canvas paint draws, gathered before the paint element is built:
// the paint step reads nothing else (no document, no hub).
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app_core/canvas/geometry.h"
#include "app_core/canvas/terminal_grid.h"
#include "host_wire/attention.h"
#include "host_wire/files.h"
#include "korvale-desktop/canvas/file_nodes/states.h"
#include "korvale-desktop/canvas/file_nodes/tree_rows.h"
#include "korvale-desktop/canvas/paint/frame/caret_paint.h"
#include "korvale-desktop/canvas/paint/frame/note_look.h"
#include "model/connections.h"
#include "model/node.h"
#include "platform/gui/image.h"
#include "platform/gui/style.h"
#include "term/snapshot.h"
#include "ui_kit/icon.h"
#include "ui_tokens/palette.h"

namespace korvale_desktop::canvas::node_views {

// The live part of a terminal node for one paint.
struct TermFrame {
  std::shared_ptr<const term::snapshot::Snapshot> snapshot;  // none: off screen or no screen yet
  std::optional<std::string> status;                         // placeholder or exit line
  std::optional<host_wire::attention::State> state;
  // The agent cannot go on by itself: at a usage limit, or retrying a call
  // to its service that fails.
  enum class Stuck : std::uint8_t {
    No,
    UsageLimit,
    Retrying
  };
  Stuck stuck = Stuck::No;
  // Stopped at its prompt: its question denied, or Esc pressed at work.
  bool interrupted = false;
  bool focused = false;  // keys go to this terminal
  bool bell = false;
  bool history_lost = false;
};

// The live part of a portal node for one paint: the latest picture of its
// page and what the band shows, or the message while there is no picture.
struct PortalFrame {
  std::string url;    // empty before the first navigation
  std::string title;  // may be empty
  std::shared_ptr<const gui::Image> image;
  std::uint32_t page_width = 0;  // 0: no size reported
  std::uint32_t page_height = 0;
  std::size_t tabs = 0;
  std::size_t active_tab = 0;
  std::string placeholder;  // the stored address, while url is empty
  std::optional<std::string> message;
  bool entered = false;  // keys and the wheel go to its page
};

// ---- note, file-tree and project-file content
// How a file line is coloured: diff lines by their first characters.
enum class LineKind : uint8_t { Plain, Added, Removed, Hunk, Header };

struct FileLine {
  std::optional<size_t> number;  // from 1; none for diff lines
  std::string text;              // tabs already expanded
  LineKind kind = LineKind::Plain;
  friend bool operator==(const FileLine&, const FileLine&) = default;
};

// A file tree: the rows that fit, or a message instead of them.
struct TreeContent {
  std::string label;
  std::vector<file_nodes::TreeRow> rows;
  std::optional<std::string> message;
  bool entered = false;  // keys go to this node
};

// A project file shown as text or as a diff, or edited in place (then the
// caret and the selection are set, rows counted from the first shown).
struct TextContent {
  CaretState caret_state;
  std::vector<SelectionSpan> spans;
  std::vector<FileLine> lines;
  std::optional<std::string> message;
  std::optional<std::string> status;  // "Saving…", "Changed on disk", "Unsaved"
  uint8_t mode = 0;                   // 0 text, 1 unstaged diff, 2 staged diff
  std::optional<files::Badge> badge;
  bool entered = false;
};

// A picture or another file that is not text.
struct MediaContent {
  std::string label;  // "PNG · 100 × 50 · 2 KB"
  std::optional<std::string> message;
  file_nodes::Image image;
  bool entered = false;
};

using FileContent = std::variant<TreeContent, TextContent, MediaContent>;

// A note's in-place editor as this paint shows it: the visible rows, tabs
// expanded, with caret and selection only while it is being edited.
struct NoteEditFrame {
  CaretState caret_state;
  std::vector<SelectionSpan> spans;
  std::vector<std::string> lines;
  std::optional<std::string> status;  // "Changed by an agent", "Unsaved"
};

// Where the painter of the node under edit leaves its caret, in window
// pixels, for the input method's candidate box.
using CaretCell = std::shared_ptr<std::optional<gui::Bounds>>;

// One node as this paint shows it. Rectangles are canvas units, with a
// move or resize in progress already applied.
struct NodeFrame {
  model::NodeKind kind = model::NodeKind::Terminal;
  app_core::Rect rect;
  std::string title;
  std::optional<std::string> held;  // "1 task held", "{} tasks held"
  std::optional<std::string> text;
  std::optional<uint32_t> custom_color;  // 0xRRGGBBAA
  uint32_t hue = 0;                      // the kind's colour: the header's top edge
  uint32_t icon_color = 0;
  std::optional<ui_kit::icon::Icon> icon;
  bool selected = false;
  bool locked = false;
  std::optional<TermFrame> term;
  std::optional<PortalFrame> portal;
  // ---- notes, file trees and project files
  std::optional<FileContent> content;
  std::optional<NoteEditFrame> note_edit;
  std::optional<NoteLook> note_look;
  std::shared_ptr<NoteRead> note_read;  // the view's cell; the painter writes it
  CaretCell caret;                      // set on the node under edit only
};

}  // namespace korvale_desktop::canvas::node_views

namespace korvale_desktop::canvas::paint {

using Bezier = std::array<app_core::Point, 4>;  // start, two control points, end

struct WireFrame {
  Bezier points;
  model::ConnectionKind kind = model::ConnectionKind::Peer;
  bool highlighted = false;
};

struct GroupFrame {
  std::string name;
  app_core::Rect rect;   // the members' box grown by 24
  app_core::Rect label;  // the name chip
  bool selected = false;
};

struct Frame {
  std::vector<node_views::NodeFrame> nodes;  // paint order
  std::vector<WireFrame> wires;
  std::vector<GroupFrame> groups;
  std::optional<gui::Bounds> composition_rect;  // window pixels
  std::optional<std::string> composition_text;
  app_core::Point pan;
  app_core::Point last_origin;
  float zoom = 1;
  ui_tokens::Palette palette = ui_tokens::Palette::dark();
  std::optional<app_core::Rect> rubber_band;
  std::optional<Bezier> pending_wire;
  std::optional<app_core::Rect> preview;
  std::optional<app_core::Rect> handles;
  float cell_width = app_core::terminal_grid::kCellWidth;
  bool has_origin = false;
  gui::CursorStyle cursor = gui::CursorStyle::Arrow;
  // Performance trace: when keystrokes were sent whose output this frame
  // shows first.
  std::vector<std::chrono::steady_clock::time_point> key_stamps;
};

// 2 from zoom 0.5, 1 from 0.3, else 0.
uint8_t level_of_detail(float zoom);

}  // namespace korvale_desktop::canvas::paint

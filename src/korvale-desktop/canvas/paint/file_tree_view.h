// The painters of file-tree and project-file nodes: a tree's label, its
// rows with folder marks and git badges; a project file's band of six
// tabs, its numbered text or diff lines, the in-place editor's caret and
// selection, or its picture; each node's outline while it takes keys.
#pragma once

#include <span>
#include <string_view>

#include "host_wire/files.h"
#include "korvale-desktop/canvas/paint/node_view.h"

namespace korvale_desktop::canvas::node_views {

class FileTreeView final : public NodeView {
 public:
  uint8_t min_lod() const override { return 1; }
  void paint_body(const NodePaint& p, gui::Window& window) const override;
  void paint_overlay(const NodePaint& p, gui::Window& window) const override;
};

class ProjectFileView final : public NodeView {
 public:
  uint8_t min_lod() const override { return 1; }
  void paint_body(const NodePaint& p, gui::Window& window) const override;
  void paint_overlay(const NodePaint& p, gui::Window& window) const override;
};

// The badge's letters ("M", "A", "D", "R", "??", "U") and colour.
std::string_view badge_letter(files::Badge badge);
ui_tokens::Color badge_color(files::Badge badge, const ui_tokens::Palette& palette);
// The project file band's buttons, in order; the first three name the
// view modes 0, 1 and 2.
inline constexpr std::string_view kFileTabs[] = {"Text", "Diff", "Staged", "Stage", "Unstage", "Reload"};

// Reduced detail: lines at the smallest size that reads, from the top of
// the body down as far as they fit, so a fitted canvas still says what a
// file node holds.
struct FarLine {
  std::string_view text;
  float indent = 0;  // window pixels
  bool strong = false;
  ui_tokens::Color color;
  bool mono = false;
};
void paint_far_lines(const NodePaint& p, std::span<const FarLine> lines, gui::Window& window);
// More than a node of any size shows at that size.
inline constexpr size_t kFarLinesAtMost = 200;

// The message of a file node's content, in its common place below the band.
void paint_file_message(const NodePaint& p, std::string_view message, gui::Window& window);
// The outline of a file node that takes keys.
void paint_entered(const NodePaint& p, gui::Window& window);

}  // namespace korvale_desktop::canvas::node_views

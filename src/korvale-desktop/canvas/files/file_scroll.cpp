// The wheel over the entered file tree or project file: its rows scroll by
// whole rows of 20 canvas units, the pixels short of a row kept for the
// next turn, and never past its last row.
#include <algorithm>
#include <cmath>

#include "app_core/canvas/canvas_hit.h"
#include "korvale-desktop/canvas/file_nodes/click_geometry.h"
#include "korvale-desktop/canvas/file_nodes/tree_rows.h"
#include "korvale-desktop/canvas/file_nodes/wheel_rows.h"
#include "korvale-desktop/canvas/files/files.h"

namespace korvale_desktop::canvas {
namespace {

namespace fn = file_nodes;
namespace hit = app_core::canvas::hit;

// Lines as the node paints them: a last line end opens no line of its own.
std::size_t line_count(std::string_view text) {
  if (text.empty()) return 0;
  return static_cast<std::size_t>(std::ranges::count(text, '\n')) + (text.ends_with('\n') ? 0 : 1);
}

// The rows the node shows now: the tree's as expanded, the edit's lines,
// the changes' or the text's; none while it shows nothing yet.
std::size_t total_rows(const model::StoredNode& node, const FileViews& views) {
  if (node.kind == model::NodeKind::FileTree) {
    const auto tree = views.trees.find(node.id);
    if (tree == views.trees.end()) return 0;
    std::vector<fn::TreeRow> rows;
    fn::tree_rows::walk(tree->second, node.file_tree_expanded, "", 0, rows);
    return rows.size();
  }
  const auto file = views.files.find(node.id);
  if (file == views.files.end()) return 0;
  const fn::FileState& s = file->second;
  if (s.mode != 0) return s.diff ? line_count(*s.diff) : 0;
  if (s.edit) return s.edit->area.line_count();
  return s.text ? line_count(s.text->text) : 0;
}

}  // namespace

bool Files::scroll_entered(app_core::Point at, float dy) {
  const auto& camera = deps_.controller.camera;
  const hit::Hit h = hit::hit_test(document(), camera, std::nullopt, at.x, at.y);
  const auto* n = std::get_if<hit::Node>(&h);
  if (n == nullptr || n->id != views_.entered_file || !std::holds_alternative<hit::part::Body>(n->part)) return false;
  const model::StoredNode* node = document().find_node(n->id);
  if (node == nullptr) return false;
  std::uint32_t* first = nullptr;
  float* rest = nullptr;
  if (node->kind == model::NodeKind::FileTree) {
    if (auto it = views_.trees.find(node->id); it != views_.trees.end()) {
      first = &it->second.scroll;
      rest = &it->second.wheel_rest;
    }
  } else if (node->kind == model::NodeKind::ProjectFile) {
    if (auto it = views_.files.find(node->id); it != views_.files.end()) {
      first = &it->second.scroll;
      rest = &it->second.wheel_rest;
    }
  } else {
    return false;
  }
  // The wheel is the node's even before it has anything to show.
  if (first == nullptr) return true;
  const auto visible =
      static_cast<long>(std::max(0.0f, std::floor((node->height - 32 - 26 - 8) / fn::click::kRowHeight)));
  const long last = std::max(0L, static_cast<long>(total_rows(*node, views_)) - visible);
  const long moved = static_cast<long>(*first) + fn::wheel_rows(*rest, dy, camera.zoom * fn::click::kRowHeight);
  if (moved < 0 || moved > last) *rest = 0;
  *first = static_cast<std::uint32_t>(std::clamp(moved, 0L, last));
  redraw();
  return true;
}

}  // namespace korvale_desktop::canvas

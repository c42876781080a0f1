/*
 * Sorts node kinds into overlapping groups and puts 0 in place of stroke coordinates that are not
 * finite. Portal belongs to none of the three groups, and a new kind stays outside each until
 * named here.
 */
#include "model/node_kinds.h"

#include <cmath>

namespace model::node {

bool is_drawing(NodeKind kind) {
  return kind == NodeKind::Rectangle || kind == NodeKind::Stroke || kind == NodeKind::Label ||
         kind == NodeKind::TextBlock;
}

bool is_content(NodeKind kind) {
  return kind == NodeKind::MarkdownNote || kind == NodeKind::FileTree || kind == NodeKind::ProjectFile;
}

bool may_run_remote(NodeKind kind) {
  return kind == NodeKind::Terminal || kind == NodeKind::FileTree || kind == NodeKind::ProjectFile;
}

bool is_finite(const StoredPoint& point) { return std::isfinite(point.x) && std::isfinite(point.y); }

void make_finite(StoredPoint& point) {
  point.x = internal::finite_or(point.x, 0.0f);
  point.y = internal::finite_or(point.y, 0.0f);
}

}  // namespace model::node

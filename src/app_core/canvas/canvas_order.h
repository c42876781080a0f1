#pragma once

#include <vector>

#include "model/workspace_document.h"

// The order a person scans the canvas in: rows from top to bottom, left to
// right within a row, nodes whose tops lie within 24 units of the row's
// first (topmost) node counting as one row. Strokes are left out.
namespace app_core::canvas::order {

inline constexpr float kRowTolerance = 24;

std::vector<model::NodeId> reading_order(const model::WorkspaceDocument& document);

}  // namespace app_core::canvas::order

#pragma once

#include <map>
#include <optional>
#include <span>
#include <vector>

#include "app_core/canvas/geometry.h"
#include "model/workspace_document.h"

// Tidy: lays the chosen nodes out along their wiring. Connected nodes form
// a cluster; in a cluster the terminals stand in columns by their
// breadth-first distance over peer wires from the terminals no peer wire
// points to, each note, file or portal right under the terminal it is wired
// to, the rest in a column after the last. Clusters stack downwards from one
// left edge; every corner lands on the 24-unit grid; sizes never change.
// Given the view it is for, a layout that would not fit it at 100 % wraps:
// a column of a cluster, and the stack of clusters, go on in a new column
// to the right, at the wrap height that needs the least zooming out.
// Locked and drawing nodes take no part. Nothing is changed here: the Tidy
// command commits the positions as one undo step.
namespace app_core::canvas::tidy {

struct Placement {
  float x = 0;
  float y = 0;
  model::NodeId id;
  friend bool operator==(const Placement&, const Placement&) = default;
};

// The new top-left corner of every node that takes part, cluster by
// cluster, column by column, top to bottom. An empty `ids` means the whole
// canvas. `view` is the canvas area in pixels; without one nothing wraps.
std::vector<Placement> tidy(const model::WorkspaceDocument& document, std::span<const model::NodeId> ids,
                            std::optional<Size> view = std::nullopt);

// The union-find lookup: the root of the id's set, with the id pointed
// straight at it. The id must be in the map.
model::NodeId root(std::map<model::NodeId, model::NodeId>& parent, model::NodeId id);

}  // namespace app_core::canvas::tidy

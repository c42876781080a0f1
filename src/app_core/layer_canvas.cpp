/*
 * Copies the base canvas and makes each terminal in the copy a sessionless draft; other nodes and
 * the base stay unchanged.
 */
#include "app_core/layer_canvas.h"

namespace app_core::layers {

model::WorkspaceDocument layer_canvas(const model::WorkspaceDocument& base) {
  model::WorkspaceDocument copy = base;
  for (model::StoredNode& node : copy.nodes) {
    if (node.kind != model::NodeKind::Terminal) continue;
    node.draft = true;
    node.agent_session.reset();
  }
  return copy;
}

}  // namespace app_core::layers

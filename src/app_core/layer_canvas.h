#pragma once

#include "model/workspace_document.h"

// What a layer's canvas starts as.
namespace app_core::layers {

// A copy of the base canvas whose terminals are all drafts without a
// session: nothing starts by itself on a fresh layer.
model::WorkspaceDocument layer_canvas(const model::WorkspaceDocument& base);

}  // namespace app_core::layers

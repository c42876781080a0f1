#pragma once

#include <span>
#include <string>
#include <string_view>

#include "model/workspace_document.h"

// Names and programs of the nodes a layer review adds.
namespace app_core::review {

// The wanted title when no node of that kind carries it (ASCII case
// ignored), else "{wanted} {n}" with the first free n from 2. Neither
// trimmed nor shortened.
std::string free_title(const model::WorkspaceDocument& document, model::NodeKind kind, std::string_view wanted);

// The first terminal preset on the canvas, in document order, that is
// among the allowed ones; Claude Code when none is.
model::node::AgentPreset reviewer_preset(const model::WorkspaceDocument& document,
                                         std::span<const model::node::AgentPreset> allowed);

}  // namespace app_core::review

/*
 * Picks a title and a program for a new node by scanning the document's nodes. Both functions just
 * read the document, so two titles asked for before the first is stored can come out the same.
 */
#include "app_core/review.h"

#include <algorithm>

#include "app_core/names.h"

namespace app_core::review {

std::string free_title(const model::WorkspaceDocument& document, model::NodeKind kind, std::string_view wanted) {
  const auto taken = [&](std::string_view title) {
    return std::any_of(document.nodes.begin(), document.nodes.end(), [&](const model::StoredNode& node) {
      return node.kind == kind && names::same_ignoring_ascii_case(node.title, title);
    });
  };
  if (!taken(wanted)) return std::string(wanted);
  // The search ends because the document holds finitely many titles: with "Review" and "REVIEW 2"
  // taken by nodes of that kind, n = 2 fails and "Review 3" is returned.
  for (uint64_t n = 2;; ++n) {
    std::string title = std::string(wanted) + " " + std::to_string(n);
    if (!taken(title)) return title;
  }
}

model::node::AgentPreset reviewer_preset(const model::WorkspaceDocument& document,
                                         std::span<const model::node::AgentPreset> allowed) {
  for (const model::StoredNode& node : document.nodes) {
    if (node.kind != model::NodeKind::Terminal || !node.agent_preset) continue;
    if (std::find(allowed.begin(), allowed.end(), *node.agent_preset) != allowed.end()) return *node.agent_preset;
  }
  return model::node::preset::ClaudeCode{};
}

}  // namespace app_core::review

#pragma once

#include <optional>
#include <string>

#include "agents/roles/roles.h"

// The instruction text an agent gets at launch: the canvas section, the
// orchestrator section and the role section, in that order, those that
// apply joined by a blank line.
//
//   std::string text = agents::instructions::compose(true, false, resolved_role);
namespace agents::instructions {

std::string compose(bool canvas, bool orchestrator, const std::optional<roles::ResolvedRole>& role);

}  // namespace agents::instructions

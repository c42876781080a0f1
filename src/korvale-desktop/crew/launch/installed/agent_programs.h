#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvale-desktop/crew/manifests/manifests.h"
#include "model/agent.h"

// The agent kinds this desktop knows and the program each one runs, by the
// manifests in force.
namespace korvale_desktop::crew::launch {

// Every agent kind of the offered list but Shell that has a manifest, in
// order, with its manifest's program in `manifests`: what a host is asked
// to look for.
std::vector<std::pair<model::node::AgentPreset, std::string>> agent_programs(const manifests::Manifests& manifests);

}  // namespace korvale_desktop::crew::launch

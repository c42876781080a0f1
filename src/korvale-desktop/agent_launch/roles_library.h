#pragma once

#include <vector>

#include "agents/roles/roles.h"

// The roles an agent may be given beside the built-in Builder and Reviewer.
namespace korvale_desktop::agent_launch {

// The role library's roles: the user's own, then the organisation's usable
// ones; none until start-up has filled the library.
std::vector<agents::roles::AgentRole> roles_library();

}  // namespace korvale_desktop::agent_launch

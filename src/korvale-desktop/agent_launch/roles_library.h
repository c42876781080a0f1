#pragma once

#include <vector>

#include "agents/roles/roles.h"

// The user's own roles, beside the built-in Builder and Reviewer.
namespace korvale_desktop::agent_launch {

// Until the roles sheet keeps a roles file, there are only the built-in
// roles: the list of the user's own is empty.
std::vector<agents::roles::AgentRole> roles_library();

}  // namespace korvale_desktop::agent_launch

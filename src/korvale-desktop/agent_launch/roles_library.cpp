/*
 * Forwards to roles::library() on each call and keeps no copy here.
 */
#include "korvale-desktop/agent_launch/roles_library.h"

#include "korvale-desktop/roles/library.h"

namespace korvale_desktop::agent_launch {

std::vector<agents::roles::AgentRole> roles_library() { return roles::library(); }

}  // namespace korvale_desktop::agent_launch

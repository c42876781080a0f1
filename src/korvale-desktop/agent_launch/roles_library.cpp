#include "korvale-desktop/agent_launch/roles_library.h"

namespace korvale_desktop::agent_launch {

std::vector<agents::roles::AgentRole> roles_library() { return {}; }

}  // namespace korvale_desktop::agent_launch

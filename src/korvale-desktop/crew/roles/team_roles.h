#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "agents/roles/roles.h"

// The roles the organisation shares: one file a role, "<id>.json", in
// "team/roles" under the state folder. The team round writes them; here
// they are only read, and a file that is unreadable, not one role, or
// clashes with a role already taken contributes nothing.
namespace korvale_desktop::crew::roles {

struct TeamRole {
  std::string id;  // the file name without ".json"
  agents::roles::AgentRole role;
  friend bool operator==(const TeamRole&, const TeamRole&) = default;
};

// The team roles in file-name order, each checked against `taken` and the
// team roles before it (names compared ignoring ASCII case).
std::vector<TeamRole> read_team(const std::filesystem::path& state_root, std::span<const agents::roles::AgentRole> taken);

// The team roles an agent may be given: those whose names no own role has.
std::vector<agents::roles::AgentRole> usable_team(const std::filesystem::path& state_root,
                                                  std::span<const agents::roles::AgentRole> own);

}  // namespace korvale_desktop::crew::roles

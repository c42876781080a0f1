#pragma once

#include <span>
#include <string>
#include <vector>

#include "agents/roles/roles.h"
#include "korvale-desktop/crew/roles/team_roles.h"
#include "model/agent.h"

// What each row of the roles sheet's list says: the two built-in roles,
// the user's own roles, then the organisation's, every one of these even
// when an own role of the same name shadows it (the row says so), and last
// the roles of the file that are not used, each with why.
//
//   for (const RoleRow& row : list_rows(own, team)) ... row.title, row.subtitle
namespace korvale_desktop::crew::roles {

enum class RowKind {
  BuiltIn,
  Own,
  Team,
  Refused,  // in the file but breaking a rule: not used, and says why
};

struct RoleRow {
  RowKind kind = RowKind::BuiltIn;
  std::string id;                 // the row's element id
  std::string title;              // the role's name
  std::string subtitle;           // what it holds, in one line
  std::string label;              // what assistive technology reads for the row
  agents::roles::AgentRole role;  // as the library held it (the name alone for a built-in role)
  std::string team_id;            // the organisation's id of a team role
};

std::vector<RoleRow> list_rows(std::span<const agents::roles::AgentRole> own, std::span<const roles::TeamRole> team,
                               std::span<const agents::roles::RefusedRole> refused = {});

// The note under the read-only rule: which agents can be held to it.
// "Read-only works with Codex and Claude Code; another agent given this
// role won't start."
std::string read_only_note(std::span<const model::node::AgentPreset> presets);

}  // namespace korvale_desktop::crew::roles

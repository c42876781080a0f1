/*
 * Turns roles into the plain text rows that the sheet draws, without touching any drawing code.
 * Each source has its own small maker that fills a RoleRow, and list_rows calls them in display
 * order: built-in, own, team, refused. The makers copy the role into the row, so a row stays
 * usable after the lists it came from are gone. The id prefixes differ by source, and a team row
 * also looks at the own roles to tell whether one of them takes its place.
 */
#include "korvale-desktop/crew/roles/sheet/rows.h"

#include <algorithm>

#include <fmt/format.h>

#include "app_core/names.h"
#include "korvale-desktop/crew/roles/roles_file.h"
#include "korvale-desktop/crew/roles/sheet/gist.h"

namespace korvale_desktop::crew::roles {

namespace {

using agents::roles::AgentRole;

RoleRow built_in(std::string name) {
  RoleRow row;
  row.id = fmt::format("role-{}", name);
  row.subtitle = "Built in";
  row.label = fmt::format("{}, built in", name);
  row.role.name = name;
  // Moved last, because the id, the label and the role's name above are all made from it.
  row.title = std::move(name);
  return row;
}

// Rules come first, then the gist of the instructions, joined by a dot. With only one of the two,
// that one stands alone; with neither, the row says "No instructions".
std::string own_subtitle(const std::string& rules, const std::string& instructions) {
  if (instructions.empty()) return rules.empty() ? std::string("No instructions") : rules;
  const std::string summary = gist(instructions);
  return rules.empty() ? summary : fmt::format("{} · {}", rules, summary);
}

RoleRow own_row(const AgentRole& role) {
  const std::string rules = role.rules.describe();
  RoleRow row;
  row.kind = RowKind::Own;
  row.id = fmt::format("role-{}", role.name);
  row.title = role.name;
  row.subtitle = own_subtitle(rules, role.instructions);
  row.label = rules.empty() ? role.name : fmt::format("{}, {}", role.name, rules);
  row.role = role;
  return row;
}

RoleRow team_row(const roles::TeamRole& shared, std::span<const AgentRole> own) {
  const std::string rules = shared.role.rules.describe();
  // The comparison ignores ASCII case, so an own "tester" shadows a shared "Tester".
  const bool shadowed = std::ranges::any_of(own, [&](const AgentRole& mine) {
    return app_core::names::same_ignoring_ascii_case(mine.name, shared.role.name);
  });
  RoleRow row;
  row.kind = RowKind::Team;
  row.id = fmt::format("role-team-{}", shared.id);
  row.title = shared.role.name;
  row.subtitle = fmt::format("From your organisation{}{}", rules.empty() ? "" : fmt::format(" · {}", rules),
                             shadowed ? " · your own role of this name is used here" : "");
  // The label continues a sentence after the title, so the capital is lowered: "Tester, from your
  // organisation". The search resumes four characters on, past the word just replaced.
  std::string lowered = row.subtitle;
  for (size_t at = lowered.find("From"); at != std::string::npos; at = lowered.find("From", at + 4)) {
    lowered.replace(at, 4, "from");
  }
  row.label = fmt::format("{}, {}", row.title, lowered);
  row.role = shared.role;
  row.team_id = shared.id;
  return row;
}

RoleRow refused_row(const agents::roles::RefusedRole& refused, size_t index) {
  RoleRow row;
  row.kind = RowKind::Refused;
  // Numbered by position, since a refused role may have no name to build an id from.
  row.id = fmt::format("role-refused-{}", index);
  row.title = refused.role.name.empty() ? std::string("A role without a name") : refused.role.name;
  row.subtitle = fmt::format("Not used: {} It stays in {} as it is; change it there.", refused.why.text(),
                             roles::kFileName);
  row.label = fmt::format("{}, not used: {}", row.title, refused.why.text());
  row.role = refused.role;
  return row;
}

}  // namespace

std::vector<RoleRow> list_rows(std::span<const AgentRole> own, std::span<const roles::TeamRole> team,
                               std::span<const agents::roles::RefusedRole> refused) {
  std::vector<RoleRow> rows;
  rows.push_back(built_in("Builder"));
  rows.push_back(built_in("Reviewer"));
  for (const AgentRole& role : own) rows.push_back(own_row(role));
  for (const roles::TeamRole& shared : team) rows.push_back(team_row(shared, own));
  // The index restarts with each call, so a refused row's id follows its place in the list.
  for (size_t i = 0; i < refused.size(); ++i) rows.push_back(refused_row(refused[i], i));
  return rows;
}

std::string read_only_note(std::span<const model::node::AgentPreset> presets) {
  std::string labels;
  for (const auto& preset : presets) {
    if (!labels.empty()) labels += " and ";
    labels += preset.label();
  }
  return fmt::format("Read-only works with {}; another agent given this role won't start.", labels);
}

}  // namespace korvale_desktop::crew::roles

/*
 * Reads the role files of the organisation and keeps those that pass every check. The paths are
 * gathered and sorted first, then each file is read, parsed and checked in turn against the roles
 * already accepted. A file that fails at any step is skipped without a report, and the rest still
 * count. usable_team is the same reading with the own roles as the taken ones, reduced to the
 * roles alone.
 */
#include "korvale-desktop/crew/roles/team_roles.h"

#include <algorithm>
#include <expected>
#include <optional>
#include <system_error>

#include "platform/json/json.h"
#include "platform/json/repeated.h"
#include "platform/text/utf8.h"
#include "store/file_io.h"

namespace korvale_desktop::crew::roles {
namespace {

std::optional<agents::roles::AgentRole> parse_role(std::string_view bytes) {
  auto role = json::read<agents::roles::AgentRole>(bytes);
  if (!role) return std::nullopt;
  auto doc = json::Document::parse(bytes);
  // Parsed a second time as a document, because the typed read gives no word on a member that
  // appears twice.
  if (!doc || json::repeated_member(*doc, doc->root())) return std::nullopt;
  return std::move(*role);
}

// Only names ending ".json" exactly; ".json" alone is a hidden file's name
// with no extension.
bool is_role_file(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  return name.size() > 5 && name.ends_with(".json");
}

}  // namespace

std::vector<TeamRole> read_team(const std::filesystem::path& state_root,
                                std::span<const agents::roles::AgentRole> taken) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  std::filesystem::directory_iterator it(state_root / "team" / "roles", ec);
  // A folder that is missing or can't be opened means no team roles, not an error.
  if (ec) return {};
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    if (is_role_file(it->path())) files.push_back(it->path());
  }
  // Directory order is unspecified. Sorting makes the winner of a name clash the same on every
  // run.
  std::sort(files.begin(), files.end());

  std::vector<agents::roles::AgentRole> names_taken(taken.begin(), taken.end());
  std::vector<TeamRole> out;
  for (const auto& file : files) {
    const std::string id = file.stem().string();
    if (!text::is_valid_utf8(id)) continue;
    auto bytes = store::read_file(file);
    if (!bytes || !*bytes) continue;
    auto role = parse_role(**bytes);
    if (!role) continue;
    auto checked = agents::roles::check(*role, names_taken);
    if (!checked) continue;
    // Only accepted roles take a name. If a.json and b.json both hold "Tester", a.json wins; were
    // a.json refused, b.json could still have it.
    names_taken.push_back(*checked);
    out.push_back({id, std::move(*checked)});
  }
  return out;
}

std::vector<agents::roles::AgentRole> usable_team(const std::filesystem::path& state_root,
                                                  std::span<const agents::roles::AgentRole> own) {
  std::vector<agents::roles::AgentRole> out;
  for (TeamRole& team : read_team(state_root, own)) out.push_back(std::move(team.role));
  return out;
}

}  // namespace korvale_desktop::crew::roles

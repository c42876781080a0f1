#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/roles/roles.h"
#include "korvale-desktop/roles/team_roles.h"

// The role library: the user's own roles ("agent-roles.json") and the
// organisation's shared ones ("team/roles"), behind one lock. Launches and
// the canvas read it; the roles sheet changes the own roles through
// change_own; settings sync and the team round reload it. One process-wide
// library is filled once at start-up; until then it is empty and refuses
// changes with "roles are not loaded".
namespace korvale_desktop::roles {

struct Library {
  std::filesystem::path root;                   // the state folder
  agents::roles::RolesDoc doc;                  // own roles, in the user's order
  bool newer = false;                           // doc came from a newer build: never written
  std::vector<agents::roles::AgentRole> usable;  // team roles no own role clashes with
  std::vector<TeamRole> team;                   // every valid team role, by file name
  std::optional<std::string> notice;            // about the file as last read
};

// Reads the three lists from `state_root`.
Library load(const std::filesystem::path& state_root);

// Writes `library.doc`. A document from a newer build is never written.
std::expected<void, std::string> save(const Library& library);

// Fills the process-wide library once; later fills are discarded. Gives
// what the user is to be told about the roles file, if anything.
std::optional<std::string> fill(const std::filesystem::path& state_root);
void reload();

// Changes the own roles and writes them, under the lock. When the write
// fails the change is undone and the error comes back, so that memory and
// file never disagree.
using OwnRolesEdit = std::function<void(std::vector<agents::roles::AgentRole>&)>;
std::expected<void, std::string> change_own(const OwnRolesEdit& edit);
// The same on a library the caller holds locked.
std::expected<void, std::string> change_own(Library& library, const OwnRolesEdit& edit);

// Copies.
std::vector<agents::roles::AgentRole> library();  // own roles, then usable team roles
std::vector<std::string> names();                 // "Builder", "Reviewer", then library()
agents::roles::RoleRules rules(std::optional<std::string_view> role_name);
// The same two over a library the caller was handed.
std::vector<std::string> names(const std::vector<agents::roles::AgentRole>& library);
agents::roles::RoleRules rules(std::optional<std::string_view> role_name,
                               const std::vector<agents::roles::AgentRole>& library);
std::optional<std::filesystem::path> state_root();

// The filled library under its lock, for the roles sheet's list; false
// when it is not filled.
bool with_library(const std::function<void(const Library&)>& read);

}  // namespace korvale_desktop::roles

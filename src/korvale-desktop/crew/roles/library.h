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
#include "korvale-desktop/crew/roles/roles_file.h"
#include "korvale-desktop/crew/roles/team_roles.h"
#include "settings_sync/local_writes.h"

// The role library: the user's own roles ("agent-roles.json") and the
// organisation's shared ones ("team/roles"), behind one lock. Launches and
// the canvas read it; the roles sheet changes the own roles through
// change_own; settings sync and the team round reload it. Start-up reads
// the one library of the run and hands it down; without one a launch has
// the built-in roles only and the roles sheet says "roles are not loaded".
namespace korvale_desktop::crew::roles {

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

// Writes `library.doc`. A document from a newer build is never written
// (Newer).
std::expected<void, RolesError> save(const Library& library);

using OwnRolesEdit = std::function<void(std::vector<agents::roles::AgentRole>&)>;
// Changes the own roles of a library the caller holds locked and writes
// them. When the write fails the change is undone and the error comes back,
// so that memory and file never disagree.
std::expected<void, RolesError> change_own(Library& library, const OwnRolesEdit& edit);

// "Builder", "Reviewer", then the library's names.
std::vector<std::string> names(const std::vector<agents::roles::AgentRole>& library);
agents::roles::RoleRules rules(std::optional<std::string_view> role_name,
                               const std::vector<agents::roles::AgentRole>& library);

// The role library of the run (start-up reads it once and hands it down),
// behind its lock. Any thread.
class Roles {
 public:
  // Reads the three lists of `state_root`.
  explicit Roles(const std::filesystem::path& state_root);
  Roles(const Roles&) = delete;
  Roles& operator=(const Roles&) = delete;

  // What the user is to be told about the roles file as first read.
  std::optional<std::string> notice();
  // Reads the files again, after a settings-sync or team round.
  void reload();
  // change_own under the lock; an edit after a round pulled the roles goes
  // onto the pulled ones.
  std::expected<void, RolesError> change_own(const OwnRolesEdit& edit);
  // The library under its lock, for the roles sheet's list.
  void with_library(const std::function<void(const Library&)>& read);
  // Own roles, then usable team roles: a copy.
  std::vector<agents::roles::AgentRole> library();

 private:
  // Reads the files again; with the turn of local writes held.
  void read(const settings_sync::LocalWrites& turn);

  std::mutex mutex_;
  Library library_;
  // How many local writes of settings sync `library_` has seen.
  std::uint64_t seen_writes_ = 0;
};

}  // namespace korvale_desktop::crew::roles

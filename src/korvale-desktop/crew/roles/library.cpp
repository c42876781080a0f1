/*
 * Keeps the user's own roles and the organisation's team roles in one library, and writes edits to
 * the own roles back to disk. Reads and edits take the mutex first and, where files are involved,
 * the turn of local writes second; keep that order in new code.
 */
#include "korvale-desktop/crew/roles/library.h"

#include <memory>

#include "korvale-desktop/crew/roles/roles_file.h"
#include "settings_sync/local_writes.h"

namespace korvale_desktop::crew::roles {

Library load(const std::filesystem::path& state_root) {
  ReadRoles own = read(state_root);
  Library library{state_root, std::move(own.doc), own.newer, {}, {}, std::move(own.notice)};
  // Worked out from library.doc, because own.doc has been moved from by now.
  library.usable = usable_team(state_root, library.doc.roles);
  library.team = read_team(state_root, {});
  return library;
}

std::expected<void, RolesError> save(const Library& library) {
  if (library.newer) return std::unexpected(RolesError::newer());
  return write(library.root, library.doc);
}

Roles::Roles(const std::filesystem::path& state_root) {
  library_.root = state_root;
  read(settings_sync::LocalWrites::take());
}

void Roles::read(const settings_sync::LocalWrites& turn) {
  library_ = load(library_.root);
  // Taken from the same turn that covered the load, so the count belongs to the roles just read.
  seen_writes_ = turn.count();
}

std::optional<std::string> Roles::notice() {
  std::lock_guard lock(mutex_);
  return library_.notice;
}

void Roles::reload() {
  std::lock_guard lock(mutex_);
  read(settings_sync::LocalWrites::take());
}

std::expected<void, RolesError> change_own(Library& library, const OwnRolesEdit& edit) {
  std::vector<agents::roles::AgentRole> before = library.doc.roles;
  edit(library.doc.roles);
  if (auto saved = save(library); !saved) {
    // The usable team roles were not touched yet, so restoring the own roles restores the whole
    // library.
    library.doc.roles = std::move(before);
    return saved;
  }
  // An edit can add or remove a name clash, which changes which team roles are usable.
  library.usable = usable_team(library.root, library.doc.roles);
  return {};
}

std::expected<void, RolesError> Roles::change_own(const OwnRolesEdit& edit) {
  std::lock_guard lock(mutex_);
  // A round that pulled the roles since they were read: the edit goes onto
  // the pulled roles, not over them.
  const auto turn = settings_sync::LocalWrites::take();
  // If the library was read at count 3 and the count is now 4, the files are read again before the
  // edit.
  if (turn.count() != seen_writes_) read(turn);
  return roles::change_own(library_, edit);
}

void Roles::with_library(const std::function<void(const Library&)>& read) {
  std::lock_guard lock(mutex_);
  // Runs with the mutex held, so the callback must not call back into this object, and must copy
  // what it wants to keep.
  read(library_);
}

std::vector<agents::roles::AgentRole> Roles::library() {
  std::vector<agents::roles::AgentRole> out;
  with_library([&](const Library& l) {
    out = l.doc.roles;
    out.insert(out.end(), l.usable.begin(), l.usable.end());
  });
  return out;
}

std::vector<std::string> names(const std::vector<agents::roles::AgentRole>& library) {
  std::vector<std::string> out = {"Builder", "Reviewer"};
  for (const auto& role : library) out.push_back(role.name);
  return out;
}

agents::roles::RoleRules rules(std::optional<std::string_view> role_name,
                               const std::vector<agents::roles::AgentRole>& library) {
  // No role name means default rules, with no lookup in the library.
  if (!role_name) return {};
  return agents::roles::resolve(*role_name, library).rules;
}

}  // namespace korvale_desktop::crew::roles

/*
 * Keeps one process-wide role library in memory and in step with its files. fill publishes the
 * store through an atomic pointer, and the functions that take no library go through that pointer
 * and do nothing useful while it is null. Reloads and changes lock the store first and take the
 * turn of local writes second; keep that order, since two paths taking them in opposite orders
 * could block each other. Readers get copies, or a reference that is good only inside a callback.
 */
#include "korvale-desktop/roles/library.h"

#include <atomic>
#include <memory>

#include "korvale-desktop/roles/roles_file.h"
#include "settings_sync/local_writes.h"

namespace korvale_desktop::roles {
namespace {

struct Store {
  std::mutex mutex;
  Library library;
  // How many local writes of settings sync `library` has seen.
  std::uint64_t seen_writes = 0;

  // Reads the files again; with the turn of local writes held.
  void read(const account::sync::LocalWrites& turn) {
    library = load(library.root);
    seen_writes = turn.count();
  }
};

// Filled once and kept for the life of the process.
std::atomic<Store*> g_store{nullptr};

}  // namespace

// The usable team roles are worked out from library.doc, because own.doc has been moved from by
// then.
Library load(const std::filesystem::path& state_root) {
  ReadRoles own = read(state_root);
  Library library{state_root, std::move(own.doc), own.newer, {}, {}, std::move(own.notice)};
  library.usable = usable_team(state_root, library.doc.roles);
  library.team = read_team(state_root, {});
  return library;
}

std::expected<void, std::string> save(const Library& library) {
  if (library.newer) {
    return std::unexpected(
        "Could not save the roles: " + std::string(kFileName) +
        " was written by a newer version of Korvale and is kept as it is; update Korvale to change roles.");
  }
  return write(library.root, library.doc);
}

std::optional<std::string> fill(const std::filesystem::path& state_root) {
  if (g_store.load() != nullptr) return std::nullopt;
  auto made = std::make_unique<Store>();
  made->library.root = state_root;
  made->read(account::sync::LocalWrites::take());
  Store* expected = nullptr;
  // Two threads may both get here with a loaded store. Only one exchange succeeds; the loser's
  // store is freed by its unique_ptr and its notice dropped. The winner is released from its
  // pointer because g_store now refers to it.
  if (!g_store.compare_exchange_strong(expected, made.get())) return std::nullopt;
  return made.release()->library.notice;
}

void reload() {
  Store* store = g_store.load();
  if (store == nullptr) return;
  std::lock_guard lock(store->mutex);
  store->read(account::sync::LocalWrites::take());
}

// The copy taken before the edit is what a failed save puts back. After a successful save the
// usable team roles are worked out again, since a new or renamed own role may now clash with one,
// and a removed one may free it.
std::expected<void, std::string> change_own(Library& library, const OwnRolesEdit& edit) {
  std::vector<agents::roles::AgentRole> before = library.doc.roles;
  edit(library.doc.roles);
  if (auto saved = save(library); !saved) {
    library.doc.roles = std::move(before);
    return saved;
  }
  library.usable = usable_team(library.root, library.doc.roles);
  return {};
}

std::expected<void, std::string> change_own(const OwnRolesEdit& edit) {
  Store* store = g_store.load();
  if (store == nullptr) return std::unexpected(std::string("roles are not loaded"));
  std::lock_guard lock(store->mutex);
  // A round that pulled the roles since they were read: the edit goes onto
  // the pulled roles, not over them.
  const auto turn = account::sync::LocalWrites::take();
  // The turn stays held from this comparison through the write. If the library was read at count 4
  // and the count is now 5, the files are read again before the edit.
  if (turn.count() != store->seen_writes) store->read(turn);
  return change_own(store->library, edit);
}

// The callback runs with a non-recursive mutex held, so it must not call back into functions here
// that lock the store, such as library() or reload(). The same holds for the edit given to
// change_own.
bool with_library(const std::function<void(const Library&)>& read) {
  Store* store = g_store.load();
  if (store == nullptr) return false;
  std::lock_guard lock(store->mutex);
  read(store->library);
  return true;
}

// Empty when the store is not filled, so names() then gives just the two built-in names.
std::vector<agents::roles::AgentRole> library() {
  std::vector<agents::roles::AgentRole> out;
  with_library([&](const Library& l) {
    out = l.doc.roles;
    out.insert(out.end(), l.usable.begin(), l.usable.end());
  });
  return out;
}

std::vector<std::string> names() { return names(library()); }

agents::roles::RoleRules rules(std::optional<std::string_view> role_name) { return rules(role_name, library()); }

std::vector<std::string> names(const std::vector<agents::roles::AgentRole>& library) {
  std::vector<std::string> out = {"Builder", "Reviewer"};
  for (const auto& role : library) out.push_back(role.name);
  return out;
}

// No role name gives default rules, without a look at the library.
agents::roles::RoleRules rules(std::optional<std::string_view> role_name,
                               const std::vector<agents::roles::AgentRole>& library) {
  if (!role_name) return {};
  return agents::roles::resolve(*role_name, library).rules;
}

std::optional<std::filesystem::path> state_root() {
  std::optional<std::filesystem::path> out;
  with_library([&](const Library& l) { out = l.root; });
  return out;
}

}  // namespace korvale_desktop::roles

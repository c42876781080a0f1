/*
 * Finds the folder for per-user state, follows or rewrites its redirect file, and builds document
 * paths beneath it. Resolving goes from the environment to the default folder and then to
 * location.json, and it stops with an error where a fallback would hide the user's data. Names
 * given by callers are split into components and checked before they are joined to a root. The
 * functions keep no state between calls, so each answer reflects the disk as it is then.
 */
#include "store/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include <fmt/format.h>

#include "platform/json/json.h"
#include "platform/sys/atomic_file.h"
#include "platform/text/utf8.h"
#include "store/file_io.h"
#include "store/path_text.h"

namespace store::paths {
namespace {

// The contents of location.json.
struct Location {
  std::string data_folder;
};

}  // namespace
}  // namespace store::paths

// A specialisation has to be declared in the json namespace's scope or an enclosing one, and
// before json::read or json::write_pretty first uses Location, so the store namespace is closed
// and reopened around it.
template <>
struct json::Describe<store::paths::Location> {
  static constexpr auto record =
      json::record<store::paths::Location>("Location", json::field("data_folder", &store::paths::Location::data_folder))
          .with_array_form();
};

namespace store::paths {
namespace {

// The components of a relative name with empty and "." parts dropped, or
// nothing when the name must be refused.
std::optional<std::vector<std::string_view>> safe_components(std::string_view name) {
  // An absolute name must be refused here, because path's `/=` replaces the root when the right
  // side is absolute. A NUL would cut the path short in system calls.
  if (name.empty() || name.find('\0') != std::string_view::npos || name.front() == '/') return std::nullopt;
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i <= name.size()) {
    size_t j = name.find('/', i);
    if (j == std::string_view::npos) j = name.size();
    const std::string_view part = name.substr(i, j - i);
    // Refused wherever it stands, even in "a/../b", which would stay inside: with symbolic links,
    // ".." cannot be judged from the text.
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") parts.push_back(part);
    i = j + 1;
  }
  // May be empty: "." has no parts left, and joining then gives the root itself.
  return parts;
}

// The components as `same_folder` compares written paths.
std::vector<std::string> written_components(const std::filesystem::path& p) {
  const std::string& s = p.native();
  std::vector<std::string> parts;
  // Kept as a part of its own so that "/a" and "a" stay different.
  if (!s.empty() && s.front() == '/') parts.emplace_back("/");
  size_t i = 0;
  while (i <= s.size()) {
    size_t j = s.find('/', i);
    if (j == std::string::npos) j = s.size();
    std::string part = s.substr(i, j - i);
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    i = j + 1;
  }
  return parts;
}

}  // namespace

std::string PathError::text() const {
  switch (kind) {
    case Kind::NoStateDir:
      return "could not determine a directory for application state";
    case Kind::MovedMissing:
      // Names both the missing target and the redirect file, since the user can act on either one.
      return fmt::format(
          "Korvale's data folder {} is missing. Reconnect its drive, or delete {} to start with an empty data folder",
          display(path), display(location));
    case Kind::BadLocation:
      return fmt::format("{} is not readable: {}", display(path), message);
    case Kind::Escapes:
      return fmt::format("path {} escapes its root", message);
    case Kind::Symlink:
      return fmt::format("path {} is a symbolic link, and Korvale will not write through one", display(path));
    case Kind::Io:
      return fmt::format("i/o error: {}", source.text());
  }
  return {};
}

DataFolderEnvironment DataFolderEnvironment::from(const std::function<const char*(const char* name)>& lookup) {
  const auto value = [&](const char* name) -> std::optional<std::string> {
    const char* found = lookup(name);
    if (found == nullptr) return std::nullopt;
    // Copied at once, because a pointer from a getenv-like lookup may not stay valid.
    return std::string(found);
  };
  // The order must follow the fields of DataFolderEnvironment, as all three have the same type.
  return {value("KORVALE_STATE_DIR"), value("XDG_DATA_HOME"), value("HOME")};
}

std::optional<std::filesystem::path> default_dir(const DataFolderEnvironment& environment) {
  std::filesystem::path base;
  // An empty XDG_DATA_HOME counts as unset, so HOME is used: "/home/u" gives
  // "/home/u/.local/share/korvale".
  if (const auto& xdg = environment.xdg_data_home; xdg && !xdg->empty()) {
    base = *xdg;
  } else if (const auto& home = environment.home) {
    base = std::filesystem::path(*home) / ".local/share";
  } else {
    return std::nullopt;
  }
  return base / "korvale";
}

std::expected<StateRoot, PathError> StateRoot::resolve(const DataFolderEnvironment& environment) {
  // Comes first and skips the redirect: location.json is not read when this variable names a
  // folder.
  if (const auto& dir = environment.state_dir; dir && !dir->empty()) {
    if (auto made = make_folders(*dir); !made) return std::unexpected(PathError::io(made.error()));
    return StateRoot{*dir, RootOrigin::Environment};
  }
  auto base = default_dir(environment);
  if (!base) return std::unexpected(PathError::no_state_dir());
  auto redirect = read_location(*base);
  // An unreadable redirect ends here. Going on with the default folder would show the user an
  // empty store while the data lies elsewhere.
  if (!redirect) return std::unexpected(redirect.error());
  // The outer value is success, the inner one whether a redirect exists. Without one, the default
  // folder is created on first use.
  if (!*redirect) {
    if (auto made = make_folders(*base); !made) return std::unexpected(PathError::io(made.error()));
    return StateRoot{*base, RootOrigin::Default};
  }
  const std::filesystem::path& target = **redirect;
  struct stat st {};
  const bool nameable = target.native().find('\0') == std::string::npos;
  // stat follows links, so a link to a folder is accepted as a target; a plain file is not.
  if (nameable && ::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    return StateRoot{target, RootOrigin::Redirected};
  }
  return std::unexpected(PathError::moved_missing(target, *base / kLocationFile));
}

SafeRoot StateRoot::workspaces() const { return SafeRoot{dir / kWorkspacesFolder}; }

std::expected<std::filesystem::path, PathError> StateRoot::workspace_document(std::string_view workspace_id,
                                                                              std::string_view canvas_id) const {
  // Workspace "w1" gives "w1.json" for canvas "main" and "w1--c2.json" for "c2". The ids are not
  // checked here but as part of the whole name, so "../x" is refused by the join.
  const std::string name =
      canvas_id == "main" ? fmt::format("{}.json", workspace_id) : fmt::format("{}--{}.json", workspace_id, canvas_id);
  return workspaces().join_checked(name);
}

std::expected<std::optional<std::filesystem::path>, PathError> read_location(
    const std::filesystem::path& default_folder) {
  const std::filesystem::path file = default_folder / kLocationFile;
  auto text = read_file(file);
  if (!text) return std::unexpected(PathError::bad_location(file, text.error().text()));
  // An absent file means no redirect; a file that cannot be read or parsed is BadLocation.
  if (!*text) return std::nullopt;
  auto location = json::read<Location>(**text);
  if (!location) return std::unexpected(PathError::bad_location(file, location.error().text()));
  return std::filesystem::path(location->data_folder);
}

std::expected<void, sys::Error> write_location(const std::filesystem::path& default_folder,
                                               const std::filesystem::path& target) {
  const std::filesystem::path file = default_folder / kLocationFile;
  if (same_folder(default_folder, target)) {
    // ENOENT is success: the redirect is already gone, so repeating the call does no harm.
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) return std::unexpected(sys::Error::last());
    return {};
  }
  // The redirect is stored in the default folder, which may not exist yet when the data is kept
  // elsewhere.
  if (auto made = make_folders(default_folder); !made) return made;
  // JSON text is UTF-8, so other bytes could not be read back as the same path.
  if (!text::is_valid_utf8(target.native())) {
    return std::unexpected(sys::Error::other("path contains invalid UTF-8 characters"));
  }
  return sys::write_private(file, json::write_pretty(Location{target.native()}));
}

bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ea, eb;
  const auto ca = std::filesystem::canonical(a, ea);
  const auto cb = std::filesystem::canonical(b, eb);
  // canonical needs an existing path and resolves links and "..", so a link and its target compare
  // equal. If either side fails, both are compared as written, never one form against the other.
  if (!ea && !eb) return written_components(ca) == written_components(cb);
  // Here "/a/b/" equals "/a/./b", but "/a/c/../b" does not, because ".." stays a part.
  return written_components(a) == written_components(b);
}

std::expected<std::filesystem::path, PathError> SafeRoot::join_checked(std::string_view name) const {
  auto parts = safe_components(name);
  if (!parts) return std::unexpected(PathError::escapes(std::string(name)));
  std::filesystem::path joined = root;
  for (std::string_view part : *parts) joined /= part;
  return joined;
}

std::expected<std::filesystem::path, PathError> SafeRoot::join_for_write(std::string_view name) const {
  const auto parts = safe_components(name);
  if (!parts) return std::unexpected(PathError::escapes(std::string(name)));
  std::filesystem::path partial = root;
  // Every prefix is tested, not just the full path: for "a/b" first root/a, then root/a/b, since a
  // link in the middle would also lead elsewhere. The root itself may be a link.
  for (std::string_view part : *parts) {
    partial /= part;
    struct stat st {};
    // lstat looks at the link itself, where stat would follow it. A part that does not exist makes
    // it fail and is let through, so new files can be named.
    if (::lstat(partial.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      return std::unexpected(PathError::symlink(partial));
    }
  }
  return partial;
}

std::expected<std::filesystem::path, PathError> workspace_assets(const std::filesystem::path& state_dir,
                                                                 std::string_view workspace_id) {
  // The id is joined as an untrusted name, so one with a ".." component gives Escapes.
  return SafeRoot{state_dir / kWorkspacesFolder}.join_checked(workspace_id);
}

}  // namespace store::paths

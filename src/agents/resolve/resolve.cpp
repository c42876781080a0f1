// Program resolution along a PATH.
#include "agents/resolve/resolve.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>

#include "agents/resolve/env_path.h"
#include "agents/resolve/npm_shim.h"
#include "platform/text/utf8.h"

namespace agents::resolve {
namespace {

// The four-iterator std::equal is false when the lengths differ, so "cmd" does not match "cmdx".
// Bytes outside A-Z compare as they are, whatever the locale.
bool ascii_iequal(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [&](char x, char y) { return lower(x) == lower(y); });
}

// stat follows symbolic links, so a link to a regular file passes, while a dangling link makes
// stat fail and counts as no file.
bool regular_file(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A file without an execute bit for this user would only fail later, in the
// terminal; it is not installed.
bool runnable(const std::filesystem::path& path) {
  // AT_EACCESS asks with the effective user and group ids, the ones an exec would be judged by,
  // instead of the real ones.
  return regular_file(path) && ::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
}

bool script_kind(const std::filesystem::path& path) { return has_ext(path, {"cmd", "bat", "ps1"}); }

// "name" has an extension when a dot follows its first character.
bool name_has_extension(std::string_view program) {
  // Dots in folder names must not count, so only the part after the last slash is looked at:
  // "v1.2/tool" has no extension, "tool.exe" has one, ".tool" has none.
  const std::string_view name = program.substr(program.rfind('/') == std::string_view::npos ? 0 : program.rfind('/') + 1);
  return name.size() > 1 && name.find('.', 1) != std::string_view::npos;
}

}  // namespace

std::string ResolveError::text() const {
  // A path is raw bytes and may not be UTF-8, so the message shows a lossy copy while path() keeps
  // the exact bytes.
  const std::string shown = text::lossy_utf8(path_.native());
  switch (kind_) {
    case Kind::NotInstalled: return fmt::format("`{}` is not installed (it is not on PATH)", program_);
    case Kind::ScriptOnly:
      return fmt::format(
          "`{}` is only installed as a script ({}); install its native build, or use a Custom command with an "
          "interpreter",
          program_, shown);
    case Kind::NodeMissing:
      return fmt::format(
          "`{}` is installed with npm ({}), but Node.js was not found (no node.exe next to it or on PATH); install "
          "Node.js",
          program_, shown);
  }
  return {};
}

bool has_ext(const std::filesystem::path& path, const std::vector<std::string_view>& extensions) {
  const std::string name = path.filename().string();
  // The last dot of ".." is at index 1, so it would pass the leading-dot test below and give an
  // empty extension, which an empty string in the list would match.
  if (name == "..") return false;
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string_view ext = std::string_view(name).substr(dot + 1);
  return std::any_of(extensions.begin(), extensions.end(), [&](std::string_view e) { return ascii_iequal(ext, e); });
}

SearchResult search(std::string_view program, const std::optional<std::string>& path,
                    const std::optional<std::string>& pathext) {
  if (program.starts_with("/")) {
    const std::filesystem::path direct(program);
    if (!regular_file(direct)) return Scripts{};
    // Checked before the execute bit, so a script is reported as a script even when this user may
    // not execute it.
    if (script_kind(direct)) return Scripts{{direct}};
    if (!runnable(direct)) return Scripts{};
    return Executable{direct};
  }
  if (program.empty() || !path) return Scripts{};
  const std::vector<std::string> exts = pathext ? env_path::extensions(*pathext) : std::vector<std::string>{};
  Scripts scripts;
  for (std::string_view entry : env_path::split_path(*path)) {
    if (!entry.starts_with("/")) continue;  // empty or relative: the current folder, never searched
    const std::filesystem::path folder(entry);
    std::vector<std::filesystem::path> candidates;
    // With pathext ".EXE;.CMD", "claude" gives one candidate per extension in list order and the
    // bare name is not tried; "claude.cmd" is tried as it stands.
    if (name_has_extension(program) || exts.empty()) {
      candidates.push_back(folder / program);
    } else {
      for (const std::string& ext : exts) candidates.push_back(folder / (std::string(program) + ext));
    }
    for (const std::filesystem::path& candidate : candidates) {
      if (!regular_file(candidate)) continue;
      // A script is noted but does not end the search, so a native program in a later folder still
      // wins over a script in an earlier one. Scripts come back when no executable turned up
      // anywhere.
      if (script_kind(candidate)) {
        scripts.found.push_back(candidate);
      } else if (runnable(candidate)) {
        return Executable{candidate};
      }
    }
  }
  return scripts;
}

ResolveError refused(std::string_view program, const std::vector<std::filesystem::path>& scripts) {
  if (scripts.empty()) return ResolveError::not_installed(std::string(program));
  return ResolveError::script_only(std::string(program), scripts.front());
}

std::expected<Resolved, ResolveError> resolve_launch_in(std::string_view program,
                                                        const std::optional<std::string>& path,
                                                        const std::optional<std::string>& pathext) {
  const SearchResult found = search(program, path, pathext);
  if (const auto* exe = std::get_if<Executable>(&found)) return Resolved{exe->path, {}};
  const auto& scripts = std::get<Scripts>(found).found;
  for (const std::filesystem::path& shim : scripts) {
    // Scripts of the other kinds are passed over here but stay in the list, so refused() can still
    // name one of them.
    if (!has_ext(shim, {"cmd"})) continue;
    const std::optional<std::filesystem::path> script = npm_shim_script(shim);
    if (!script) continue;
    const std::filesystem::path beside = shim.parent_path() / "node.exe";
    if (runnable(beside)) return Resolved{beside, {script->string()}};
    // The name already carries its extension, so no extension list is needed and each absolute
    // folder of the same PATH is tried for exactly "node.exe".
    const SearchResult node_search = search("node.exe", path, std::nullopt);
    if (const auto* node = std::get_if<Executable>(&node_search)) {
      return Resolved{node->path, {script->string()}};
    }
    // The first shim with a usable script settles the result: without node, later shims are not
    // tried, since the search for node on PATH would end the same way.
    return std::unexpected(ResolveError::node_missing(std::string(program), shim));
  }
  return std::unexpected(refused(program, scripts));
}

}  // namespace agents::resolve

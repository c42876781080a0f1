#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Finding an agent's program along a PATH, to tell the user "not installed"
// before a terminal starts, and to turn an npm command shim (as found on a
// PATH that reaches Windows folders) into a run of node on its script.
//
//   auto resolved = agents::resolve::resolve_launch_in("codex", search_path, std::nullopt);
//   if (!resolved) notice(resolved.error().text());
//
// Only absolute PATH entries are searched: an empty or relative entry would
// mean the current folder, which is whatever project the desktop stands in.
// Only a regular file this user may execute counts as installed.
namespace agents::resolve {

struct Resolved {
  std::filesystem::path program;
  std::vector<std::string> args;  // before the agent's own; a shim's script
  friend bool operator==(const Resolved&, const Resolved&) = default;
};

struct Executable {
  std::filesystem::path path;
  friend bool operator==(const Executable&, const Executable&) = default;
};
struct Scripts {
  std::vector<std::filesystem::path> found;  // in search order, possibly none
  friend bool operator==(const Scripts&, const Scripts&) = default;
};
using SearchResult = std::variant<Executable, Scripts>;

class ResolveError {
 public:
  enum class Kind { NotInstalled, ScriptOnly, NodeMissing };
  static ResolveError not_installed(std::string program) { return {Kind::NotInstalled, std::move(program), {}}; }
  static ResolveError script_only(std::string program, std::filesystem::path script) {
    return {Kind::ScriptOnly, std::move(program), std::move(script)};
  }
  static ResolveError node_missing(std::string program, std::filesystem::path shim) {
    return {Kind::NodeMissing, std::move(program), std::move(shim)};
  }
  Kind kind() const { return kind_; }
  const std::filesystem::path& path() const { return path_; }
  std::string text() const;
  friend bool operator==(const ResolveError&, const ResolveError&) = default;

 private:
  ResolveError(Kind kind, std::string program, std::filesystem::path path)
      : kind_(kind), program_(std::move(program)), path_(std::move(path)) {}
  Kind kind_;
  std::string program_;
  std::filesystem::path path_;
};

// The first installed file of that name along the PATH, or the script files
// ("cmd", "bat", "ps1") met on the way. A name that begins with "/" is
// checked as it stands. `pathext` is the Windows extension list; the desktop
// passes none.
SearchResult search(std::string_view program, const std::optional<std::string>& path,
                    const std::optional<std::string>& pathext);

// True when the file name's extension (after its last dot, a leading dot not
// counting) is one of `extensions` (without dots), ASCII case ignored.
bool has_ext(const std::filesystem::path& path, const std::vector<std::string_view>& extensions);

// ScriptOnly naming the first script, else NotInstalled.
ResolveError refused(std::string_view program, const std::vector<std::filesystem::path>& scripts);

std::expected<Resolved, ResolveError> resolve_launch_in(std::string_view program,
                                                        const std::optional<std::string>& path,
                                                        const std::optional<std::string>& pathext);

}  // namespace agents::resolve

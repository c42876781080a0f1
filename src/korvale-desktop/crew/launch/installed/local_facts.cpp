// The facts of installed.h that need no process-wide value: a session id to
// assign, a repository's main worktree, a sandbox container's name and the
// bwrap searches.
#include <cstdint>

#include <fmt/format.h>

#include "korvale-desktop/crew/launch/installed/installed.h"
#include "korvale-desktop/crew/manifests/manifests.h"
#include "layers/git.h"
#include "platform/sys/random.h"
#include "platform/text/utf8.h"

namespace korvale_desktop::crew::launch {

namespace fs = std::filesystem;

namespace {

// The components of an absolute path, "." and empty ones (a trailing "/")
// left out, so "/a/b/" and "/a/./b" compare as /a/b.
std::vector<fs::path> components(const fs::path& path) {
  std::vector<fs::path> parts;
  for (const auto& part : path.lexically_normal()) {
    if (!part.empty() && part != ".") parts.push_back(part);
  }
  return parts;
}

// "/p/bin" lies inside "/p", "/pbin" does not.
bool inside(const fs::path& path, const fs::path& folder) {
  const auto in = components(path);
  const auto around = components(folder);
  if (around.size() > in.size()) return false;
  for (size_t i = 0; i < around.size(); ++i) {
    if (in[i] != around[i]) return false;
  }
  return true;
}

bool regular_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

}  // namespace

std::optional<model::node::AgentSession> assigned_session(const manifests::Manifests& manifests,
                                                          const model::StoredNode& node) {
  if (!node.agent_preset || node.agent_session) return std::nullopt;
  const auto* manifest = manifests::find(manifests, node.agent_preset->key());
  if (manifest == nullptr || manifest->session.first.empty()) return std::nullopt;
  auto id = sys::random_uuid(sys::UuidForm::Grouped);
  // Without randomness the agent picks its own id and reports it later.
  if (!id) return std::nullopt;
  model::node::AgentSession session;
  session.id = std::move(*id);
  session.account_id = node.agent_account_id;
  session.id_source = model::node::IdSource::Assigned;
  return session;
}

std::optional<fs::path> main_worktree_root(const fs::path& folder) {
  // A launch asks on the UI thread, and a git run costs milliseconds: what
  // the folders show settles the two common cases without one. No ".git"
  // above the folder: no repository. A ".git" folder with a HEAD: a main
  // checkout, whose root holds it. A ".git" file (a linked worktree, a
  // submodule) is git's to read.
  std::error_code error;
  const fs::path absolute = fs::absolute(folder, error);
  if (error) return std::nullopt;
  bool asks_git = false;
  for (fs::path at = absolute;; at = at.parent_path()) {
    const fs::path dot_git = at / ".git";
    const auto status = fs::symlink_status(dot_git, error);
    if (!error && fs::is_directory(status) && fs::is_regular_file(dot_git / "HEAD", error)) return at;
    if (!error && fs::exists(status)) {
      asks_git = true;
      break;
    }
    if (at == at.parent_path()) break;
  }
  if (!asks_git) return std::nullopt;

  layers::git::Git git(folder);
  git.timeout = std::chrono::seconds(5);
  auto common = git.run({"rev-parse", "--path-format=absolute", "--git-common-dir"});
  if (!common) return std::nullopt;
  const fs::path dir(*common);
  if (dir.filename() != ".git") return std::nullopt;
  return dir.parent_path();
}

std::string sandbox_name(const model::workspace::WorkspaceIdentity& workspace, model::NodeId node) {
  std::string name;
  for (const char c : workspace.id) {
    if (name.size() == 8) break;
    const bool letter_or_digit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (letter_or_digit) name += c;
  }
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (const unsigned char byte : workspace.project_root) {
    hash ^= byte;
    hash *= 0x100000001b3ULL;
  }
  return fmt::format("{}-{:08x}-{}", name, static_cast<uint32_t>(hash), node.value);
}

std::optional<fs::path> bwrap_on_path(const std::optional<std::string>& path, const std::optional<fs::path>& excluded) {
  if (!path) return std::nullopt;
  std::string_view rest = *path;
  while (true) {
    const size_t colon = rest.find(':');
    const std::string_view piece = rest.substr(0, colon);
    // A relative entry would mean whatever folder the desktop stands in.
    if (piece.starts_with('/') && !(excluded && inside(fs::path(piece), *excluded))) {
      const fs::path candidate = fs::path(piece) / "bwrap";
      if (regular_file(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

bool codex_release_has_bwrap(const fs::path& releases) {
  std::error_code ec;
  fs::directory_iterator it(releases, ec);
  if (ec) return false;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (regular_file(it->path() / "codex-resources" / "bwrap")) return true;
  }
  return false;
}

}  // namespace korvale_desktop::crew::launch

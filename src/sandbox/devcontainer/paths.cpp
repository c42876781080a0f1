// Paths a dev container file names: first worked out by their words alone
// (a ".." that climbs out of the repository is refused before the disk is
// asked), then canonicalised, so that a link cannot lead out either.
#include "sandbox/devcontainer/devcontainer.h"

namespace sandbox::devcontainer {
namespace fs = std::filesystem;

namespace {

SandboxError about(SandboxError::Kind kind, std::string_view value, std::string_view what) {
  return SandboxError{.kind = kind, .value = std::string(value), .what = std::string(what)};
}

}  // namespace

// Keeps the path as a stack of names below root: a name is pushed, ".." pops one, and popping an
// empty stack means the path leaves the root. From "/r/.devcontainer", "../Dockerfile" pops
// ".devcontainer" and pushes "Dockerfile", giving "/r/Dockerfile".
std::expected<fs::path, SandboxError> beside(const fs::path& root, const fs::path& folder, std::string_view value,
                                             std::string_view what) {
  const auto outside = [&] { return std::unexpected(about(SandboxError::Kind::OutsideRepository, value, what)); };
  if (value.starts_with('/')) return outside();
  // Both paths must be in the same form, since no links are followed here. A folder outside root
  // shows up as a relative path starting with "..", a folder equal to root as ".".
  const fs::path relative = folder.lexically_relative(root);
  if (relative.empty()) return outside();
  std::vector<fs::path> stack;
  for (const fs::path& part : relative) {
    if (part == ".") continue;
    if (part == ".." || part.empty()) return outside();
    stack.push_back(part);
  }
  for (const fs::path& part : fs::path(std::string(value))) {
    if (part == "." || part.empty()) continue;
    if (part == "..") {
      if (stack.empty()) return outside();
      stack.pop_back();
    } else if (part.has_root_directory() || part.has_root_name()) {
      return outside();
    } else {
      stack.push_back(part);
    }
  }
  fs::path out = root;
  for (const fs::path& part : stack) out /= part;
  return out;
}

std::expected<fs::path, SandboxError> resolved(const fs::path& root, const fs::path& path, std::string_view value,
                                               std::string_view what) {
  std::error_code error;
  // canonical follows links and fails for a path that does not exist, so a result is also proof
  // that the path was there.
  const fs::path canonical_root = fs::canonical(root, error);
  if (error) return std::unexpected(SandboxError{.kind = SandboxError::Kind::WorktreeUnreadable, .detail = error.message()});
  const fs::path canonical = fs::canonical(path, error);
  if (error) {
    SandboxError unreadable = about(SandboxError::Kind::PathUnreadable, value, what);
    unreadable.detail = error.message();
    return std::unexpected(std::move(unreadable));
  }
  // Compares whole names, not characters, so "/work" does not count as the start of "/workshop/x".
  // The root itself passes as inside.
  auto inside = canonical.begin();
  for (const fs::path& part : canonical_root) {
    if (inside == canonical.end() || *inside != part) {
      return std::unexpected(about(SandboxError::Kind::LeadsOutside, value, what));
    }
    ++inside;
  }
  return canonical;
}

}  // namespace sandbox::devcontainer

// Paths a dev container file names: first worked out by their words alone
// (a ".." that climbs out of the repository is refused before the disk is
// asked), then canonicalised, so that a link cannot lead out either.
#include <fmt/format.h>

#include "platform/text/quoted.h"
#include "sandbox/devcontainer/devcontainer.h"
#include "sandbox/sandbox.h"

namespace sandbox::devcontainer {
namespace fs = std::filesystem;

std::expected<fs::path, std::string> beside(const fs::path& root, const fs::path& folder, std::string_view value,
                                            std::string_view what) {
  const auto outside = [&] {
    return std::unexpected(
        fmt::format("the {} {} must be a path inside the repository", what, text::debug_quoted(value)));
  };
  if (value.starts_with('/')) return outside();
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

std::expected<fs::path, std::string> resolved(const fs::path& root, const fs::path& path, std::string_view value,
                                              std::string_view what) {
  std::error_code error;
  const fs::path canonical_root = fs::canonical(root, error);
  if (error) return std::unexpected(fmt::format("the worktree cannot be read: {}", error.message()));
  const fs::path canonical = fs::canonical(path, error);
  if (error) {
    return std::unexpected(
        fmt::format("the {} {} cannot be read: {}", what, text::debug_quoted(value), error.message()));
  }
  auto inside = canonical.begin();
  for (const fs::path& part : canonical_root) {
    if (inside == canonical.end() || *inside != part) {
      return std::unexpected(
          fmt::format("the {} {} leads outside the repository (through a link)", what, text::debug_quoted(value)));
    }
    ++inside;
  }
  return canonical;
}

}  // namespace sandbox::devcontainer

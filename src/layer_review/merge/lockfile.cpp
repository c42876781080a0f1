#include <algorithm>
#include <array>

#include "layer_review/merge/merge.h"

namespace layer_review::merge {

namespace {

// The package managers' lock files: a conflict in one usually means two
// layers each added dependencies.
constexpr std::array<std::string_view, 11> kLockfiles = {
    "go.sum",      "uv.lock",      "bun.lock",      "bun.lockb",      "yarn.lock",         "Cargo.lock",
    "poetry.lock", "Gemfile.lock", "composer.lock", "pnpm-lock.yaml", "package-lock.json",
};

}  // namespace

bool is_lockfile(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return std::find(kLockfiles.begin(), kLockfiles.end(), name) != kLockfiles.end();
}

}  // namespace layer_review::merge

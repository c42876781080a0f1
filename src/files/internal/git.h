#pragma once

#include <filesystem>
#include <utility>

#include "layers/git.h"

// The git a project's files are read with: the shared runner, reading the
// user's configuration as their own git does, so listings and status honour
// the user's excludes file.
namespace files::internal {

inline layers::git::Git project_git(std::filesystem::path folder) {
  layers::git::Git git(std::move(folder));
  git.user_config = true;
  return git;
}

}  // namespace files::internal

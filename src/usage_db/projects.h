#pragma once

#include <optional>
#include <string>

#include "usage_stats/attribute/world.h"

// Project folders known to the store, and the projects it has statistics of.
namespace usage_db {

// A folder of a project: its base folder, or the worktree of one of its
// layers. Calls made in it outside a Korvale terminal belong to the project.
// The attribution's own record of it, so that roots go to the world as read.
using ProjectRoot = usage_stats::attribute::ProjectRoot;

// A project with statistics, and its display name when one is known.
struct Project {
  std::string project_id;
  std::optional<std::string> name;
  friend bool operator==(const Project&, const Project&) = default;
};

}  // namespace usage_db

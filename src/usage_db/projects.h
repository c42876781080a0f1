#pragma once

#include <optional>
#include <string>

// Project folders known to the store, and the projects it has statistics of.
namespace usage_db {

// A folder of a project: its base folder, or the worktree of one of its
// layers. Calls made in it outside a Korvale terminal belong to the project.
struct ProjectRoot {
  std::string project_id;
  std::string root;
  std::optional<std::string> layer_id;  // absent for the base layer
};

// A project with statistics, and its display name when one is known.
struct Project {
  std::string project_id;
  std::optional<std::string> name;
  friend bool operator==(const Project&, const Project&) = default;
};

}  // namespace usage_db

#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "layers/manifest/manifest.h"
#include "usage_db/db.h"
#include "usage_layers/forge.h"
#include "usage_squash/git_port.h"
#include "usage_squash/row.h"
#include "usage_squash/squash.h"

// What became of every layer of every project with statistics: still open,
// in conflict, discarded, or merged (as an ancestor of a target branch,
// through a pull request, or by a squash commit), with the lines it
// changed. Worked out from the layer manifests, git and the forge tools;
// the lookup returns the rows that changed and never writes the store.
//
//   auto rows = usage_layers::look_all(projects, with_statistics, store, conflicts, forge, now_ms, squash_run);
//   for (const auto& row : rows) db.upsert_layer(row);
//
// Runs on the statistics worker's thread and blocks while git and the
// forge tools run (30 s at most per git command). Nothing is logged here.
namespace usage_layers {

using Project = usage_squash::Project;
using Layer = usage_db::Layer;
using Claim = usage_squash::Claim;
using Conflicts = std::set<std::pair<std::string, std::string>>;  // (project id, layer id)

struct Work {
  std::uint64_t commits = 0;
  std::uint64_t added = 0;
  std::uint64_t removed = 0;
  friend bool operator==(const Work&, const Work&) = default;
};

// Commits on the layer branch since its base commit and the lines it
// changed; none without a base commit or a usable branch name, or when a
// git step fails.
std::optional<Work> work(const std::filesystem::path& root, const layers::manifest::LayerRecord& record,
                         usage_squash::GitPort& port = usage_squash::live_git());

// Adds `ref` to the targets when git verifies it names a commit and it is
// not there yet.
void targets(const std::filesystem::path& root, const std::string& ref, std::vector<std::string>& list,
             usage_squash::GitPort& port = usage_squash::live_git());

// Unix milliseconds at which the layer branch reached `target`: the first
// commit of the ancestry path, else the branch tip's time. None when git
// fails or prints something that does not read: the layer then stays
// undecided rather than merged at a made-up time.
std::optional<std::int64_t> merged_by(const std::filesystem::path& root, const std::string& branch_ref,
                                      const std::string& target,
                                      usage_squash::GitPort& port = usage_squash::live_git());

// Readers of git's answers (outside bytes). A commit count: digits with an
// optional "+", within 64 bits. A commit time: the first line's signed
// seconds, as Unix milliseconds (held at the ends of the range).
std::optional<std::uint64_t> read_commit_count(std::string_view text);
std::optional<std::int64_t> read_commit_time_ms(std::string_view text);

struct Lookup {
  const std::vector<Project>& projects;
  const std::set<std::string>& with_statistics;
  usage_db::Db& store;  // read only: the layer rows and the claimed squash commits
  const Conflicts& conflicts;
  const Forge& forge;
  std::int64_t now_ms = 0;
  usage_squash::SquashRun& squash;
  usage_squash::GitPort& port = usage_squash::live_git();
};

// The rows to write: every layer row that differs from the stored one (or
// has none stored), squash merges found by the squash pass included.
std::vector<Layer> look_all(const Lookup& lookup);
std::vector<Layer> look_all(const std::vector<Project>& projects, const std::set<std::string>& with_statistics,
                            usage_db::Db& store, const Conflicts& conflicts, const Forge& forge, std::int64_t now_ms,
                            usage_squash::SquashRun& squash);

}  // namespace usage_layers

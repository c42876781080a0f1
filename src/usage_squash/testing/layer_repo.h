#pragma once

// A real git repository in a temporary folder with commits at chosen
// times and identities, and layer managers whose manifests name its
// branches: the world of the squash search and the layer lookup tests.
// Identities and dates are given to git as variables, so no global git
// configuration is needed or read.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "layers/git.h"
#include "layers/layers.h"
#include "test_support/test_support.h"
#include "usage_squash/row.h"
#include "usage_squash/squash.h"

namespace usage_squash::testing {

inline constexpr std::int64_t kT0 = 1'700'000'000;

// A run over real git on the real clock that a loaded machine does not
// spend: for tests of what a run finds, not of its budget (those keep the
// default or move a pretend clock, recorded_git.h).
inline SquashRun& unhurried(SquashRun& run) {
  run.budget = std::chrono::hours(1);
  return run;
}

struct Who {
  std::string name = "Layer Author";
  std::string email = "layer@example.invalid";
};

class LayerRepo {
 public:
  explicit LayerRepo(const std::string& folder = "project") : root(temp / folder), state(temp / "state") {
    std::filesystem::create_directories(root);
    git({"init", "-q", "-b", "main"});
  }

  // Output of git in the repository, trimmed; throws when it fails.
  std::string git(const std::vector<std::string>& args, std::int64_t when = kT0, const Who& who = {}) const {
    const std::string date = "@" + std::to_string(when) + " +0000";
    auto out = layers::git::Git(root)
                   .env("GIT_AUTHOR_NAME", who.name)
                   .env("GIT_AUTHOR_EMAIL", who.email)
                   .env("GIT_AUTHOR_DATE", date)
                   .env("GIT_COMMITTER_NAME", who.name)
                   .env("GIT_COMMITTER_EMAIL", who.email)
                   .env("GIT_COMMITTER_DATE", date)
                   .run(args);
    if (!out) throw std::runtime_error(out.error().text());
    return *out;
  }

  // git with only the committer given (a cherry-pick keeps its author).
  std::string commit_as(const std::vector<std::string>& args, std::int64_t when, const Who& who = {}) const {
    const std::string date = "@" + std::to_string(when) + " +0000";
    auto out = layers::git::Git(root)
                   .env("GIT_COMMITTER_NAME", who.name)
                   .env("GIT_COMMITTER_EMAIL", who.email)
                   .env("GIT_COMMITTER_DATE", date)
                   .run(args);
    if (!out) throw std::runtime_error(out.error().text());
    return *out;
  }

  // Writes the files (an empty optional removes one) and commits them all
  // on the current branch; answers the commit id.
  std::string commit(const std::map<std::string, std::optional<std::string>>& files, const std::string& message,
                     std::int64_t when, const Who& who = {}) const {
    for (const auto& [name, text] : files) {
      if (text) test_support::write_file(root / name, *text);
      else std::filesystem::remove(root / name);
    }
    git({"add", "-A"}, when, who);
    git({"commit", "-q", "--allow-empty", "-m", message}, when, who);
    return head();
  }

  std::string head() const { return git({"rev-parse", "HEAD"}); }
  void checkout(const std::string& branch) const { git({"checkout", "-q", branch}); }
  void branch_off(const std::string& branch, const std::string& from) const {
    git({"checkout", "-q", "-b", branch, from});
  }
  // The branch's change as one commit on `onto` (checked out afterwards).
  std::string squash(const std::string& branch, const std::string& onto, std::int64_t when,
                     const Who& who = {"Merger", "merger@example.invalid"}) const {
    checkout(onto);
    git({"merge", "--squash", "-q", branch}, when, who);
    git({"commit", "-q", "-m", "Squashed " + branch}, when, who);
    return head();
  }

  // A layer record of the canvas's manifest (the canvas's layer manager
  // is made on first use), saved; answers the record.
  layers::manifest::LayerRecord add_layer(const std::string& id, const std::string& branch,
                                          const std::optional<std::string>& base_commit,
                                          layers::manifest::LayerLifecycle lifecycle =
                                              layers::manifest::LayerLifecycle::Available,
                                          std::size_t canvas = 0, const std::string& base_branch = "main") {
    layers::Layers& owner = manager(canvas);
    auto manifest = owner.manifest();
    if (!manifest) throw std::runtime_error(manifest.error().text());
    layers::manifest::LayerRecord record;
    record.id = id;
    record.display_name = "Layer " + id.substr(0, 4);
    record.base_commit_oid = base_commit;
    record.source_branch_name = branch;
    if (!base_branch.empty()) record.base_branch_name = base_branch;
    record.working_directory = (temp / "checkouts" / id).string();
    record.lifecycle = lifecycle;
    record.creation_order = static_cast<std::uint32_t>(manifest->layers.size());
    if (auto* existing = manifest->layer(id)) *existing = record;
    else manifest->layers.push_back(record);
    if (auto saved = owner.save(*manifest); !saved) throw std::runtime_error(saved.error().text());
    return record;
  }

  layers::Layers& manager(std::size_t canvas) {
    while (managers.size() <= canvas) {
      managers.emplace_back(state, "w1", "c" + std::to_string(managers.size()), root);
    }
    return managers[canvas];
  }

  Project project(const std::string& id = "p1") const { return Project{id, "App", root, managers}; }

  test_support::TempDir temp;
  std::filesystem::path root;
  std::filesystem::path state;
  std::vector<layers::Layers> managers;
};

// A layer id as manifests hold them: 32 lower-case hex digits.
inline std::string layer_id(char digit) { return std::string(32, digit); }

}  // namespace usage_squash::testing

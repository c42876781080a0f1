#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "layers/error.h"
#include "layers/git.h"

// Whether several revisions merge, and where they collide, without touching
// any checkout: git's merge-tree in its write-tree mode computes each merge
// as a tree and commit-tree records synthetic merge commits (attached to no
// branch, under the merge test's own identity), so no working tree, index
// or branch changes while agents keep working. Plain functions; they block
// while git runs; several may run at once on one repository.
//
//   if (auto ok = merge::check_git(root); !ok) return ok.error().text();
//   auto chain = merge::merge_chain(root, {{"Base", base}, {"Fix login", snap}});
namespace layer_review::merge {

inline constexpr std::string_view kMergeName = "Korvale";
inline constexpr std::string_view kMergeEmail = "merge-test@korvale.invalid";

struct Part {
  std::string label;
  std::string commit;
  friend bool operator==(const Part&, const Part&) = default;
};

struct Clean {
  std::string tree;
  friend bool operator==(const Clean&, const Clean&) = default;
};
struct Conflicts {
  std::vector<std::string> files;  // as git printed them, consecutive repeats collapsed
  friend bool operator==(const Conflicts&, const Conflicts&) = default;
};
using MergeAnswer = std::variant<Clean, Conflicts>;

struct Merged {
  std::string head;
  std::string tree;
  friend bool operator==(const Merged&, const Merged&) = default;
};
struct Conflict {
  std::vector<std::string> files;
  std::size_t at = 0;  // the part whose merge onto the chain conflicted (>= 1)
  friend bool operator==(const Conflict&, const Conflict&) = default;
};
using Chain = std::variant<Merged, Conflict>;

struct PairConflict {
  std::string first;
  std::string second;
  std::vector<std::string> files;
  friend bool operator==(const PairConflict&, const PairConflict&) = default;
};

// Why a merge, or the merge test around it, brought no answer. Each
// alternative is a kind with what its text names.
struct MergeError {
  struct OldGit {
    std::string version;
    friend bool operator==(const OldGit&, const OldGit&) = default;
  };
  struct NoAnswer {
    std::string detail;
    friend bool operator==(const NoAnswer&, const NoAnswer&) = default;
  };
  // The layers failed: their manifest, configuration, ports or scratch checkout.
  struct Layers {
    layers::LayerError error;
    friend bool operator==(const Layers&, const Layers&) = default;
  };
  // What the merge test does not do (yet), told before anything ran.
  struct Refused {
    enum class Kind : std::uint8_t {
      NotReady,       // "only a task layer that is ready can be tested"
      BaseSandbox,    // Base's agents run in a sandbox
      Database,       // the configuration has a [database] section
      MergedSandbox,  // a layer adds a sandbox to the configuration
    };
    Kind kind = Kind::NotReady;
    friend bool operator==(const Refused&, const Refused&) = default;
  };
  // The caller did not approve the commands: its own words.
  struct Unapproved {
    std::string reason;
    friend bool operator==(const Unapproved&, const Unapproved&) = default;
  };
  // "couldn't read {layer}'s work: {git error}"
  struct UnreadWork {
    std::string layer;
    layers::git::GitError error;
    friend bool operator==(const UnreadWork&, const UnreadWork&) = default;
  };
  std::variant<layers::git::GitError, OldGit, NoAnswer, Layers, Refused, Unapproved, UnreadWork> value;

  static MergeError refused(Refused::Kind kind) { return {Refused{kind}}; }
  static MergeError unapproved(std::string reason) { return {Unapproved{std::move(reason)}}; }

  // The alternative of kind T, or null.
  template <typename T>
  const T* as() const {
    return std::get_if<T>(&value);
  }
  // The git error's text; "Test the merge needs git 2.38 or newer (this
  // computer has {})"; "git merge-tree gave no answer: {}"; the layers'
  // text; the refusal's sentence; the caller's reason.
  std::string text() const;
  friend bool operator==(const MergeError&, const MergeError&) = default;
};

// TRY carries a failed git command, and the layers' failures, as the
// merge's.
inline MergeError to_error(std::type_identity<MergeError>, layers::git::GitError error) { return {std::move(error)}; }
inline MergeError to_error(std::type_identity<MergeError>, layers::LayerError error) {
  return {MergeError::Layers{std::move(error)}};
}

// Refuses a git older than 2.38 (merge-tree --write-tree came then).
std::expected<void, MergeError> check_git(const std::filesystem::path& folder);
// The same through a runner of the caller's (its program may be a stand-in).
std::expected<void, MergeError> check_git(const layers::git::Git& git);
// Nothing when `version_answer` ("git version 2.39.5", ...) is at least
// major.minor; else OldGit with the version text read (after "git version ").
std::expected<void, MergeError> version_at_least(std::string_view version_answer, std::uint32_t major,
                                                 std::uint32_t minor);
std::expected<MergeAnswer, MergeError> merge_tree(const layers::git::Git& git, std::string_view ours,
                                                  std::string_view theirs);
// What one `merge-tree --write-tree --name-only --no-messages -z` run
// answered: its standard output, standard error and exit status (absent
// when a signal ended it). Any bytes; never fails otherwise than NoAnswer.
std::expected<MergeAnswer, MergeError> read_answer(std::string_view out, std::string_view err,
                                                   std::optional<std::int32_t> code);
// A runner for `folder` as merges use it: the merge identity in the order
// author name, author e-mail, committer name, committer e-mail, and 600 s
// for each command.
layers::git::Git merge_runner(const std::filesystem::path& folder);
// The parts merged one after another onto the first part's commit.
std::expected<Chain, MergeError> merge_chain(const std::filesystem::path& folder, const std::vector<Part>& parts);
// Every pair i < j tried alone, in that order.
std::expected<std::vector<PairConflict>, MergeError> conflicting_pairs(const std::filesystem::path& folder,
                                                                       const std::vector<Part>& parts);
// The file name is one of the eleven lock files known (case-sensitive).
bool is_lockfile(std::string_view path);

}  // namespace layer_review::merge

#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "layers/git.h"

// What one checkout (a layer's worktree or the base checkout) changed
// against a commit: each file's kind, line counts, the commit-side line
// ranges it touches and whether part of it is not committed; the risk of
// each file and the ranking riskiest first; the lines changed between two
// commits. Plain functions over a folder: no state, any thread, they block
// while git runs (run them off the UI thread).
//
//   auto files = layer_review::changes(layer.working_directory, *layer.base_commit_oid);
//   if (!files) return notice(files.error().text());  // "git diff ... failed: ..."
//   for (const auto& [file, risk] : layer_review::ranked(*files)) show(file.path, risk.reasons);
//
// Paths are the names git records, exactly (read from git's NUL-separated
// forms, and patch headers unquoted, so a name with " -> ", quotes, tabs or
// new lines stays whole and every pass agrees on it).
namespace layer_review {

enum class ChangeKind { Added, Modified, Deleted, Renamed };

// "added", "modified", "deleted", "renamed".
std::string_view label(ChangeKind kind);

// A half-open range of line numbers on the commit's side of a diff.
struct LineRange {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  friend bool operator==(const LineRange&, const LineRange&) = default;
};

struct FileChange {
  std::string path;  // the new name of a rename
  ChangeKind kind = ChangeKind::Modified;
  std::uint32_t added = 0;
  std::uint32_t removed = 0;
  std::vector<LineRange> hunks;  // in diff order
  bool uncommitted = false;      // the status lists it (untracked included)
  friend bool operator==(const FileChange&, const FileChange&) = default;
};

struct NumstatEntry {
  std::string path;
  std::uint32_t added = 0;
  std::uint32_t removed = 0;
  friend bool operator==(const NumstatEntry&, const NumstatEntry&) = default;
};

struct Risk {
  std::vector<std::string> reasons;  // fixed texts, in the order found, no repeats
  std::uint32_t score = 0;
  friend bool operator==(const Risk&, const Risk&) = default;
};

struct Ranked {
  std::reference_wrapper<const FileChange> file;
  Risk risk;
};

// The files of `checkout` that differ from `base` (any revision git
// accepts; never taken as an option), committed or not, untracked ones
// included, in path byte order; or the first git command's failure (no
// partial list). Its four git commands only read, and run side by side on
// threads of their own; untracked files' lines are counted by streaming
// (a link, FIFO or device counts 0).
std::expected<std::vector<FileChange>, layers::git::GitError> changes(const std::filesystem::path& checkout,
                                                                       std::string_view base);

// The entries of git's text numstat, in line order; a line of fewer than
// three tab-separated fields gives none, a count that does not read ("-"
// for a binary file) counts 0. Never fails.
std::vector<NumstatEntry> parse_numstat(std::string_view text);

// Lines added and removed between the merge base of `from` and `to`, and `to`.
std::expected<std::pair<std::uint64_t, std::uint64_t>, layers::git::GitError> lines_changed(
    const std::filesystem::path& repository, std::string_view from, std::string_view to);

Risk risk(const FileChange& file);
// Every file with its risk: higher score first, equal scores in path order.
// Borrows `files`: keep it alive while the ranking is used.
std::vector<Ranked> ranked(const std::vector<FileChange>& files);

}  // namespace layer_review

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "layer_review/analysis/changes.h"

// Readers of the git output the change analysis runs on. Names come from
// git's NUL-separated forms (and the quoted form of patch headers is
// unquoted), so every pass yields the same bytes git records for a path,
// whatever characters it holds. Pure functions over bytes: never fail,
// never throw on any input, any thread.
namespace layer_review::git_output {

// One record of `git diff --name-status -z`.
struct NameStatus {
  ChangeKind kind = ChangeKind::Modified;
  std::string path;  // the new name of a rename or copy
  friend bool operator==(const NameStatus&, const NameStatus&) = default;
};
std::vector<NameStatus> read_name_status_z(std::string_view bytes);

// A count field of numstat: an unsigned 32-bit decimal, an optional "+"
// first; anything else ("-" for a binary file, empty) counts 0.
std::uint32_t numstat_count(std::string_view field);

// One record of `git diff --numstat -z`. A rename (or copy) record gives
// its new name and `renamed`.
struct NumstatRecord {
  std::string path;
  std::uint32_t added = 0;
  std::uint32_t removed = 0;
  bool renamed = false;
  friend bool operator==(const NumstatRecord&, const NumstatRecord&) = default;
};
std::vector<NumstatRecord> read_numstat_z(std::string_view bytes);

// One record of `git status --porcelain=v1 -z`: "??" for an untracked file.
struct StatusRecord {
  std::string code;  // the two status letters
  std::string path;  // the new name of a rename
  bool untracked() const { return code == "??"; }
  friend bool operator==(const StatusRecord&, const StatusRecord&) = default;
};
std::vector<StatusRecord> read_status_z(std::string_view bytes);

// The commit-side line ranges per file of `git diff -U0` output, each file
// in the order of its first header, ranges in diff order. A file without
// hunks (binary, a pure rename, deleted) is not listed.
struct FileHunks {
  std::string path;
  std::vector<LineRange> hunks;
  friend bool operator==(const FileHunks&, const FileHunks&) = default;
};
std::vector<FileHunks> read_patch_hunks(std::string_view patch);

// The range of one hunk header's old-side text ("12,3", "7", "0,0"):
// [start, start + count), a count of 0 raised to 1.
LineRange hunk_range(std::string_view old_side);

// A name as git prints it in patch headers: a C-quoted one ("\"b/a\\tb\"")
// loses its quotes and escapes (\a \b \t \n \v \f \r \" \\ and three octal
// digits); a plain one is returned as it is. Nothing when the quoted form
// is broken.
std::optional<std::string> unquote(std::string_view name);

}  // namespace layer_review::git_output

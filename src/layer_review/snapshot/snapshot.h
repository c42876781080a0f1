#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "layers/git.h"

// Turning a checkout's work into a commit. A snapshot holds everything the
// checkout has now (tracked files as on disk, untracked files git does not
// ignore) and is attached to no branch: it is built through a temporary
// index in a private folder of its own, so the checkout's index, branch,
// files and references stay exactly as they were. commit_all records all of
// a checkout's work on its current branch. Both block while git runs; any
// thread; snapshots may run at once in one process or several.
//
//   auto commit = layer_review::snapshot(layer.working_directory);
//   if (commit) merge_parts.push_back({layer.display_name, *commit});
namespace layer_review {

// Author and committer of snapshots: never the user's identity.
inline constexpr std::string_view kSnapshotName = "Korvale";
inline constexpr std::string_view kSnapshotEmail = "snapshot@korvale.invalid";
inline constexpr std::string_view kSnapshotMessage = "Korvale snapshot: committed and uncommitted work";

// HEAD's id when nothing is uncommitted (no commit written), else the new
// commit's id with HEAD as its only parent. A repository without commits
// fails (HEAD does not resolve). The temporary index lives in a private
// folder (mkdtemp) under the system temporary folder, named
// "korvale-snapshot-{pid}-{n}.idx" (n from a process-wide counter), and the
// folder is gone again whatever the result. Its git commands run under a
// 120 s limit each and write no reference (HEAD, branches) and not the
// checkout's own index.
std::expected<std::string, layers::git::GitError> snapshot(const std::filesystem::path& checkout);
// The same with the private folder made under `temp_root` (tests check that
// nothing is left there). A folder that cannot be made fails with command
// "snapshot".
std::expected<std::string, layers::git::GitError> snapshot(const std::filesystem::path& checkout,
                                                           const std::filesystem::path& temp_root);

// "add -A", then "commit -m message" (600 s) as the user's own git would
// (their identity, hooks and configuration: the runners read the user's
// git configuration), then HEAD's new id. A refused
// commit is a GitError with command "commit" and the last 12 lines of git's
// standard error then standard output.
std::expected<std::string, layers::git::GitError> commit_all(const std::filesystem::path& checkout,
                                                             std::string_view message);

}  // namespace layer_review

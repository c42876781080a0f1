#pragma once

#include <filesystem>
#include <optional>
#include <string>

// What a checkout's HEAD and the tip of its branch are, read from the files
// git keeps them in, without running git: cheap enough to look at before
// every task that crosses to another machine.
//
//   auto dirs = files::git_dirs_of(project);     // once
//   auto before = files::head_mark(*dirs);       // at a sync
//   ...
//   if (files::head_mark(*dirs) != before) { /* a commit moved: sync again */ }
//
// Two equal marks mean no commit moved and no branch was switched in
// between; two different ones that something may have (a repack, say).
namespace files {

struct GitDirs {
  std::filesystem::path git_dir;     // HEAD's folder
  std::filesystem::path common_dir;  // the refs' (the main checkout's for a worktree)
  friend bool operator==(const GitDirs&, const GitDirs&) = default;
};

// The git folders of the checkout at `folder` or above it: ".git" as a
// folder, or as a file naming one ("gitdir: …", for a worktree or a
// submodule) with that folder's "commondir". A ".git" folder git would not
// take (no HEAD, no objects) is passed over, as git passes it over. None
// outside a checkout.
std::optional<GitDirs> git_dirs_of(const std::filesystem::path& folder);

// HEAD's text, then what stands behind it: the branch's own ref file,
// packed-refs (by its size, inode and times: it may be large) and a
// reftable's table list. None when HEAD cannot be read.
std::optional<std::string> head_mark(const GitDirs& dirs);

}  // namespace files

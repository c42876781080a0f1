#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

// Making a data folder written by older builds private: group and others
// lose every permission on the folder and on each file and folder in it,
// so that another user can read neither project paths nor canvas contents.
// Files written now are private from the start (the writer, write_private);
// this is for what was left readable before.
//
//   auto done = store::tighten::tighten_data_folder(root.dir);
//   if (done.failed) warn("...", {{"error", *done.first_error}});
//
// The walk stays inside the folder: symbolic links are never followed (a
// link to a project or to a user's own files is passed over, and so is
// anything swapped for a link during the walk), other file systems mounted
// below it are not entered, and a folder holding ".git" (a project checkout
// kept there, such as a layer's worktree) is left as it is with everything
// in it. Only folders and regular files are changed; their owner's bits
// stay. The folder itself is taken as named, also through a link: it is
// the one the program writes to.
namespace store::tighten {

struct Tightened {
  std::size_t changed = 0;  // files and folders whose mode was narrowed
  std::size_t failed = 0;   // ones that could not be examined or changed
  std::optional<std::string> first_error;
};

Tightened tighten_data_folder(const std::filesystem::path& folder);

}  // namespace store::tighten

#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "korvale-desktop/desk/data_move/data_move.h"

// The copy of a data folder and its undoing.
//
//   data_move::Copied copied;
//   data_move::walk(from, from, data_move::copy_tree(from, target, copied));
//   if (copied.error) data_move::empty_folder(target);
namespace korvale_desktop::desk::data_move {

// What copy_tree has done so far: the entries and bytes copied, and the
// first failure, after which every later entry is skipped.
struct Copied {
  Tally tally;
  std::optional<std::string> error;  // "{path} was not copied: {error}"
};

// A visitor that copies each entry of `from` to the same relative place in
// `target`. A symbolic link is made again with the same text (never
// followed); a regular file gets its content and permissions and is flushed
// to disk. Missing folders get the permissions of the folder they copy, so
// a private folder stays private.
Visitor copy_tree(const std::filesystem::path& from, const std::filesystem::path& target, Copied& copied);

// Flushes every folder below `root`, `root` included, so the names made in
// them survive a power cut. Links are not followed. The first failure.
std::optional<std::string> flush_folders(const std::filesystem::path& root);

// Deletes everything inside `folder` and keeps the folder. A link is
// removed itself, never what it leads to. Failures are ignored.
void empty_folder(const std::filesystem::path& folder);

}  // namespace korvale_desktop::desk::data_move

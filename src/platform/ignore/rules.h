#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/ignore/ignore_file.h"

// Every ignore file that bears on the entries of one folder, found the way
// git finds them, with ".ignore" files on top:
//
//   - ".ignore" of the folder and of every folder above it;
//   - ".gitignore" of the folder and of the folders above it up to the top
//     of its repository (the nearest folder above holding ".git", a folder
//     or a worktree's file), or of every folder above when there is none;
//   - the repository's "info/exclude".
//
// The user's global excludes file never applies. An ignore file that
// cannot be read counts as empty.
//
//   auto rules = ignore::Rules::for_folder("/home/ann/src/app/lib");
//   rules.ignored("/home/ann/src/app/lib/x.o", false);
namespace ignore {

class Rules {
 public:
  struct Source {
    std::string base;  // the folder the file lies in, absolute, no trailing "/"
    IgnoreFile file;
  };

  // Reads the ignore files for `folder` (made absolute, not resolved).
  static Rules for_folder(const std::filesystem::path& folder);

  // Whether `path` (absolute, at or below the folder given to for_folder)
  // is ignored by its own name: ".ignore" files first, deepest first; then
  // ".gitignore" files, deepest first; then "info/exclude". The first file
  // whose patterns speak about the path decides.
  bool ignored(const std::string& path, bool is_dir) const;

  // As git decides it: also ignored when a folder between the repository
  // top (or the folder given to for_folder when there is none) and the
  // path is ignored, since nothing below an ignored folder can be taken back.
  bool ignored_with_parents(const std::string& path, bool is_dir) const;

  const std::optional<std::string>& repository_top() const { return top_; }

 private:
  Verdict verdict(const std::string& path, bool is_dir) const;

  std::vector<Source> ignores_;     // ".ignore", deepest first
  std::vector<Source> gitignores_;  // ".gitignore", deepest first
  std::optional<Source> exclude_;   // info/exclude, based at the top
  std::optional<std::string> top_;
  std::string folder_;
};

// The folder that holds the repository's "info/exclude" for the checkout
// at `top`: "top/.git", or for a ".git" file the git folder it names (its
// "commondir" when it has one).
std::optional<std::filesystem::path> git_common_dir(const std::filesystem::path& top);

}  // namespace ignore

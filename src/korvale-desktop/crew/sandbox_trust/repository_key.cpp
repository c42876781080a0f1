// One key for every worktree of a repository: a linked worktree's ".git"
// file points into ".git/worktrees/<name>" of the main checkout, whose
// parent's parent is the common git folder.
#include <sstream>

#include "korvale-desktop/crew/sandbox_trust/sandbox_trust.h"
#include "platform/text/utf8.h"
#include "store/file_io.h"
#include "store/path_text.h"

namespace korvale_desktop::crew::sandbox_trust {
namespace fs = std::filesystem;

std::string repository_key(const fs::path& worktree) {
  if (worktree.empty()) return {};  // no folder: never a repository found from the working folder
  const fs::path dot_git = worktree / ".git";
  std::error_code error;
  fs::path git = worktree;
  if (fs::is_directory(dot_git, error)) {
    git = dot_git;
  } else if (auto bytes = store::read_file(dot_git); bytes && *bytes) {
    std::istringstream lines(**bytes);
    for (std::string line; std::getline(lines, line);) {
      if (!line.starts_with("gitdir:")) continue;
      const fs::path named(std::string(text::trim(std::string_view(line).substr(7))));
      git = named.is_absolute() ? named : worktree / named;
      if (git.filename().empty()) git = git.parent_path();  // written with a trailing separator
      if (git.has_parent_path() && git.parent_path().filename() == "worktrees") {
        git = git.parent_path().parent_path();
      }
      break;
    }
  }
  const fs::path canonical = fs::canonical(git, error);
  return store::display(error ? git : canonical);
}

}  // namespace korvale_desktop::crew::sandbox_trust

#include "files/head_mark.h"

#include <sys/stat.h>

#include <fstream>

namespace files {

namespace {

namespace fs = std::filesystem;

// HEAD, a ref, "commondir", "gitdir:" and a table list are a line or a few;
// anything longer is not one of them.
constexpr std::size_t kSmallFile = 64 * 1024;

std::optional<std::string> small_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(kSmallFile + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  const auto got = static_cast<std::size_t>(in.gcount());
  if (got > kSmallFile) return std::nullopt;
  text.resize(got);
  return text;
}

std::string first_line(std::string text) {
  const std::size_t end = text.find_first_of("\r\n");
  if (end != std::string::npos) text.resize(end);
  return text;
}

// A folder named by a file, relative to the folder that holds the file.
fs::path named_from(const fs::path& holder, const std::string& name) {
  const fs::path path(name);
  fs::path named = (path.is_absolute() ? path : holder / path).lexically_normal();
  // "../.." normalises to a folder with a trailing separator.
  if (!named.has_filename() && named.has_parent_path()) named = named.parent_path();
  return named;
}

fs::path common_of(const fs::path& git_dir) {
  const auto named = small_file(git_dir / "commondir");
  return named ? named_from(git_dir, first_line(*named)) : git_dir;
}

// What git itself takes for a repository folder: one with a HEAD, whose
// objects lie in it or in the folder its "commondir" names. A stray empty
// ".git" (in /tmp, say) is no checkout, and a folder below it is none either.
std::optional<GitDirs> repository_at(const fs::path& git_dir) {
  std::error_code ec;
  const fs::path common = common_of(git_dir);
  if (!fs::is_regular_file(git_dir / "HEAD", ec) || !fs::is_directory(common / "objects", ec)) return std::nullopt;
  return GitDirs{git_dir, common};
}

// Size, inode and the change times of a file, or "-" when there is none.
std::string stat_text(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "-";
  std::string text;
  for (const long long part : {static_cast<long long>(st.st_size), static_cast<long long>(st.st_ino),
                               static_cast<long long>(st.st_mtim.tv_sec), static_cast<long long>(st.st_mtim.tv_nsec),
                               static_cast<long long>(st.st_ctim.tv_sec), static_cast<long long>(st.st_ctim.tv_nsec)}) {
    text += std::to_string(part) + ":";
  }
  return text;
}

}  // namespace

std::optional<GitDirs> git_dirs_of(const fs::path& folder) {
  std::error_code ec;
  fs::path at = fs::absolute(folder, ec).lexically_normal();
  if (ec) return std::nullopt;
  for (;;) {
    const fs::path dot_git = at / ".git";
    if (fs::is_directory(dot_git, ec)) {
      if (auto dirs = repository_at(dot_git)) return dirs;
    }
    if (fs::is_regular_file(dot_git, ec)) {
      const auto text = small_file(dot_git);
      constexpr std::string_view kGitDir = "gitdir: ";
      if (!text || !text->starts_with(kGitDir)) return std::nullopt;
      // As git does, a file naming a folder that is not a repository ends
      // the look rather than passing it on to the folders above.
      return repository_at(named_from(at, first_line(text->substr(kGitDir.size()))));
    }
    if (!at.has_relative_path()) return std::nullopt;
    at = at.parent_path();
  }
}

std::optional<std::string> head_mark(const GitDirs& dirs) {
  const auto head = small_file(dirs.git_dir / "HEAD");
  if (!head) return std::nullopt;
  std::string mark = first_line(*head);
  constexpr std::string_view kRef = "ref: ";
  if (mark.starts_with(kRef)) {
    const std::string ref = mark.substr(kRef.size());
    // A ref name never climbs out of the refs.
    if (ref.find("..") == std::string::npos) {
      mark += "\n" + small_file(dirs.common_dir / ref).value_or("-");
    }
  }
  mark += "\n" + stat_text(dirs.common_dir / "packed-refs");
  mark += "\n" + small_file(dirs.common_dir / "reftable" / "tables.list").value_or("-");
  return mark;
}

}  // namespace files

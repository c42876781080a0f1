/*
 * Turns git's answers about a project folder into badges, diffs, index changes and root commit
 * ids. Project::badges runs git status, cuts a truncated answer back to whole records, asks for
 * the folder's prefix and hands both to parse_status, which picks each file's badge through
 * badge_for. An unstaged diff first consults that badge map, because an untracked file needs a
 * different git command. Paths given by callers are checked with path() before git sees them.
 * Badges and root commits come back empty when git fails, while diff, stage and unstage return a
 * FilesError.
 */
#include <sys/stat.h>

#include <algorithm>

#include "files/internal/git.h"
#include "files/project.h"
#include "platform/text/utf8.h"

namespace files {

namespace {

namespace fs = std::filesystem;
using internal::project_git;

// Status output beyond this is dropped: a folder of untracked files nobody
// ignored must not make one badge request hold it all.
constexpr std::size_t kStatusCap = 16u << 20;

// x is the index column and y the worktree column of a porcelain v1 pair. The order of the tests
// decides mixed pairs: "RD" stays Renamed, "AD" stays Added, and "MD" becomes Deleted.
Badge badge_for(char x, char y) {
  if (x == '?') {
    if (y == '?') return Badge::Untracked;
    if (y == 'D') return Badge::Deleted;
    if (y == 'U') return Badge::Conflicted;
    return Badge::Modified;
  }
  // Has to come before the y tests, or the unmerged pair "UD" would be shown as Deleted.
  if (x == 'U') return Badge::Conflicted;
  if (y == 'A') {
    // "AA" means that both sides of a merge added the path.
    if (x == 'A') return Badge::Conflicted;
    if (x == 'D') return Badge::Deleted;
    if (x == 'R') return Badge::Renamed;
    return Badge::Modified;
  }
  if (y == 'D') {
    if (x == 'A') return Badge::Added;
    // "DD" means that both sides of a merge deleted the path.
    if (x == 'D') return Badge::Conflicted;
    if (x == 'R') return Badge::Renamed;
    return Badge::Deleted;
  }
  if (y == 'U') return Badge::Conflicted;
  if (x == 'A') return Badge::Added;
  if (x == 'D') return Badge::Deleted;
  if (x == 'R') return Badge::Renamed;
  // Left over are edits, type changes such as " T", and copies.
  return Badge::Modified;
}

}  // namespace

// Records have the form "XY path" and end in NUL. With prefix "sub/", " M sub/a/b/c.txt" gives
// "a/b/c.txt", "a/b" and "a", all Modified.
BadgeMap parse_status(std::string_view output, std::string_view prefix) {
  std::vector<std::string_view> records;
  std::size_t start = 0;
  // The NUL after the last record leaves one empty record at the end, which the length check below
  // drops.
  while (start <= output.size()) {
    std::size_t end = output.find('\0', start);
    if (end == std::string_view::npos) end = output.size();
    records.push_back(output.substr(start, end - start));
    start = end + 1;
  }
  BadgeMap badges;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::string_view record = records[i];
    // Two status letters, a space and at least one byte of path make four.
    if (record.size() < 4) continue;
    const char x = record[0];
    const char y = record[1];
    const std::string_view path = record.substr(3);
    // Must happen before the prefix check can skip the record. Otherwise a source such as
    // "old.txt" would be read as status "ol" with path ".txt".
    if (x == 'R' || x == 'C') ++i;  // the source path of a rename or copy
    const Badge badge = badge_for(x, y);
    if (!path.starts_with(prefix)) continue;
    std::string key(path.substr(prefix.size()));
    // Every folder above the key, nearest first, up to the project folder.
    std::string folder = key;
    for (;;) {
      const std::size_t slash = folder.find_last_of("/\\");
      if (slash == std::string::npos) break;
      folder.resize(slash);
      if (folder.empty()) break;
      std::string folder_key = folder;
      std::replace(folder_key.begin(), folder_key.end(), '\\', '/');
      // emplace leaves an entry that is already there untouched.
      badges.emplace(folder_key, Badge::Modified);
    }
    // Assignment lets a file's own badge replace an earlier entry under the same key.
    badges[key] = badge;
  }
  return badges;
}

// Two failures end up as one error kind: git gave no result at all, or it ran without success and
// its trimmed stderr becomes the message.
std::expected<std::string, FilesError> Project::git_ok(const fs::path& folder, const std::vector<std::string>& args) {
  auto out = project_git(folder).output(args);
  if (!out) return std::unexpected(FilesError::git(out.error().detail));
  if (!out->success) return std::unexpected(FilesError::git(std::string(text::trim(out->stderr_text))));
  return std::move(out->stdout_text);
}

BadgeMap Project::badges() const {
  const auto git = project_git(root);
  auto status = git.output_capped({"status", "--porcelain=v1", "-z", "--untracked-files=all", "."}, kStatusCap);
  if (!status || !status->success) return {};
  std::string_view text = status->stdout_text;
  if (status->truncated) {
    // Only whole records; the record after a cut-off rename may be lost,
    // and the loop then skips it as too short.
    const std::size_t last = text.rfind('\0');
    // Without a NUL not even one record is whole, so nothing is parsed.
    text = last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
  }
  // Status paths start at the repository's top folder, but the map's keys start at root; in the
  // top folder the prefix is empty.
  auto prefix = git.run({"rev-parse", "--show-prefix"});
  return parse_status(text, prefix ? *prefix : std::string());
}

std::expected<std::string, FilesError> Project::diff(std::string_view relative, bool staged) const {
  auto full = path(relative);
  if (!full) return std::unexpected(full.error());
  struct stat st {};
  // A failed stat does not end the call, so a file deleted from disk can still be diffed.
  if (::stat(full->c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) > kDiffLimit) {
    return std::unexpected(FilesError::too_large(std::string(relative), "4 MiB"));
  }
  const std::string rel(relative);
  if (!staged) {
    const auto map = badges();
    auto found = map.find(rel);
    if (found != map.end() && found->second == Badge::Untracked) {
      // With --no-index git exits with 1 when the files differ, so success is not consulted here;
      // git_ok would turn each such diff into an error.
      auto out = project_git(root).output({"diff", "--no-color", "--no-index", "--unified=3", "--", "/dev/null", rel});
      if (!out) return std::unexpected(FilesError::git(out.error().detail));
      return std::move(out->stdout_text);
    }
  }
  std::vector<std::string> args = {"diff", "--no-color", "--unified=3"};
  if (staged) args.emplace_back("--cached");
  // After "--" a name that begins with a dash is still taken as a path.
  args.emplace_back("--");
  args.push_back(rel);
  return git_ok(root, args);
}

std::expected<void, FilesError> Project::stage(std::string_view relative) const {
  if (auto full = path(relative); !full) return std::unexpected(full.error());
  auto out = git_ok(root, {"add", "--", std::string(relative)});
  if (!out) return std::unexpected(out.error());
  return {};
}

// Resets the path's index entry to HEAD and leaves the file on disk as it is.
std::expected<void, FilesError> Project::unstage(std::string_view relative) const {
  if (auto full = path(relative); !full) return std::unexpected(full.error());
  auto out = git_ok(root, {"reset", "-q", "--", std::string(relative)});
  if (!out) return std::unexpected(out.error());
  return {};
}

std::vector<std::string> Project::root_commits() const {
  auto out = project_git(root).output({"rev-list", "--max-parents=0", "--branches", "--tags"});
  if (!out || !out->success) return {};
  std::vector<std::string> commits;
  std::size_t start = 0;
  const std::string_view text = out->stdout_text;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text::trim(text.substr(start, end - start)));
    if (!line.empty()) commits.push_back(std::move(line));
    start = end + 1;
  }
  std::sort(commits.begin(), commits.end());
  // unique drops only neighbouring duplicates and so depends on the sort; the order also makes
  // equal sets of roots compare equal.
  commits.erase(std::unique(commits.begin(), commits.end()), commits.end());
  return commits;
}

}  // namespace files

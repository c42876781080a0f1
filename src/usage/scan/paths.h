#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Where transcripts are and how their paths compare. Pure functions over
// paths and the file system's folder entries; safe from any thread.
namespace usage::scan {

// Paths compared component by component, each component by its bytes, with
// empty components (a doubled or trailing "/") passed over: "a/b" sorts
// before "a-b", and "a//b/" equals "a/b".
int compare_paths(const std::filesystem::path& a, const std::filesystem::path& b);
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);
struct PathLess {
  bool operator()(const std::filesystem::path& a, const std::filesystem::path& b) const {
    return compare_paths(a, b) < 0;
  }
};

// A file modification time as the system gives it.
struct FileTime {
  int64_t secs = 0;    // since the Unix epoch; negative before 1970
  uint32_t nanos = 0;  // below 1,000,000,000
  friend auto operator<=>(const FileTime&, const FileTime&) = default;
};

// One listed transcript file, from its folder entry's own metadata (a link
// is not followed).
struct Found {
  std::filesystem::path path;
  uint64_t size = 0;
  std::optional<FileTime> mtime;
};

// One searched folder with its modification time when listed (none when it
// could not be looked at), which a file made in it changes.
struct Folder {
  std::filesystem::path path;
  std::optional<FileTime> mtime;
  int depth = 0;  // 0 is the root
};

// Folders below a root that are still searched.
inline constexpr int kDeepestLevel = 8;

// A transcript: extension "jsonl", or a name ending ".jsonl.zst" (exact case).
bool is_log(const std::filesystem::path& path);
bool is_compressed(const std::filesystem::path& path);

// Appends every transcript in `folder` and in its subfolders down to
// kDeepestLevel below the root (`depth` 0 is the root), and, when asked,
// every folder searched. Links are neither followed nor listed; what
// cannot be read is passed over.
void jsonl_files(const std::filesystem::path& folder, int depth, std::vector<Found>& out,
                 std::vector<Folder>* folders = nullptr);

// The session folder a Claude subagent transcript belongs to: for a file in
// a folder named "subagents", the name of the folder above it.
std::optional<std::string> parent_session(const std::filesystem::path& path);

}  // namespace usage::scan
